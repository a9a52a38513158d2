// plant-config: the collector's configuration for a plant of loggers, from
// each logger's exported register map.
//
//   plant-config --output FILE --manifest FILE --data-dir DIR --base-dir DIR
//                [--interval S] --logger NAME PORT TABLE DICTIONARY ...
//
// One host per logger (NAME, read on 127.0.0.1:PORT), one data item per
// entry of its data dictionary, named from the entry's source and label,
// read from the entry's register as input registers: a float whose low-order
// word comes first (FloatLE) in a REAL zone, a signed 16-bit value (Int16)
// in an INT zone. The collector's csv writer keeps the values under DIR.
// The manifest lists every data item with its register and format, one a
// line, for a checker. Both files are written whole or not at all; a map that
// cannot be read is refused with its file and line, and nothing is written.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "register_map_reader.h"

namespace {

struct logger {
    std::string name;
    int port = 0;
    std::string table, dictionary;
    std::vector<plant::exported_value> values;
    std::vector<std::string> instances;  // one per value
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: plant-config --output FILE --manifest FILE --data-dir DIR --base-dir DIR [--interval S]\n"
                 "                    --logger NAME PORT TABLE DICTIONARY [--logger ...]\n");
    std::exit(2);
}

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "plant-config: %s\n", why.c_str());
    std::exit(1);
}

bool plain_character(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '.';
}

// A host or instance name as the collector keeps it in file names: letters,
// digits, '_' and '.' ('-' separates a type from its instance there); each
// run of other characters becomes one '_', none at the end.
std::string name_part(const std::string &text, size_t limit) {
    std::string out;
    bool replaced = false;
    for (char ch : text) {
        if (out.size() >= limit) break;
        if (plain_character(ch)) {
            out += ch;
            replaced = false;
        } else if (!replaced) {
            out += '_';
            replaced = true;
        }
    }
    if (replaced) out.pop_back();
    return out;
}

bool plain_name(const std::string &name) {
    for (char ch : name)
        if (!plain_character(ch)) return false;
    return !name.empty();
}

// A string of the configuration, quoted.
std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + '"';
}

// SOURCE.LABEL, or SOURCE.regR when the label gives no name or its name is
// taken by an earlier value of the same logger.
void name_values(logger *l) {
    std::set<std::string> used;
    for (const plant::exported_value &v : l->values) {
        const std::string source = name_part(v.source, 32);
        const std::string label = name_part(v.label, 48);
        std::string name = source + "." + label;
        if (label.empty() || used.count(name) != 0) name = source + ".reg" + std::to_string(v.reg);
        if (used.count(name) != 0) name += ".reg" + std::to_string(v.reg);
        used.insert(name);
        l->instances.push_back(name);
    }
}

const char *register_type(plant::value_format f) {
    return f == plant::value_format::int16 ? "Int16" : "FloatLE";
}

std::string configuration(const std::vector<logger> &loggers, const std::string &data_dir,
                          const std::string &base_dir, int interval) {
    std::string c;
    c += "# The plant's collector: one host per logger, one data item per value that\n"
         "# the logger's data dictionary names, read from its register table's zones.\n";
    c += "Hostname \"plant\"\nFQDNLookup false\n";
    c += "BaseDir " + quoted(base_dir) + "\n";
    c += "PIDFile " + quoted(base_dir + "/collectd.pid") + "\n";
    c += "TypesDB \"/usr/share/collectd/types.db\"\n";
    c += "Interval " + std::to_string(interval) + "\n";
    c += "LoadPlugin modbus\nLoadPlugin csv\n\n";
    c += "<Plugin csv>\n  DataDir " + quoted(data_dir) + "\n  StoreRates false\n</Plugin>\n\n";
    c += "<Plugin modbus>\n";
    for (const logger &l : loggers) {
        c += "  # " + l.name + ": " + l.table + " and " + l.dictionary + "\n";
        for (size_t i = 0; i < l.values.size(); ++i) {
            const plant::exported_value &v = l.values[i];
            // RegisterBase is the protocol address: the register number less one.
            c += "  <Data " + quoted(l.name + "/" + l.instances[i]) + ">\n";
            c += "    RegisterBase " + std::to_string(v.reg - 1) + "\n";
            c += std::string("    RegisterType ") + register_type(v.format) + "\n";
            c += "    RegisterCmd ReadInput\n";
            c += "    Type gauge\n";
            c += "    Instance " + quoted(l.instances[i]) + "\n";
            c += "  </Data>\n";
        }
        c += "  <Host " + quoted(l.name) + ">\n";
        c += "    Address \"127.0.0.1\"\n";
        c += "    Port " + quoted(std::to_string(l.port)) + "\n";
        c += "    Interval " + std::to_string(interval) + "\n";
        c += "    <Slave 1>\n      Instance \"ai\"\n";
        for (const std::string &name : l.instances) c += "      Collect " + quoted(l.name + "/" + name) + "\n";
        c += "    </Slave>\n  </Host>\n\n";
    }
    c += "</Plugin>\n";
    return c;
}

// HOST PORT INSTANCE REGISTER FORMAT LABEL, tab-separated (the label last:
// it is the only field that may hold blanks).
std::string manifest(const std::vector<logger> &loggers) {
    std::string m;
    for (const logger &l : loggers)
        for (size_t i = 0; i < l.values.size(); ++i) {
            const plant::exported_value &v = l.values[i];
            m += l.name + "\t" + std::to_string(l.port) + "\t" + l.instances[i] + "\t" + std::to_string(v.reg) + "\t" +
                 (v.format == plant::value_format::int16 ? "INT" : "REAL") + "\t" + v.label + "\n";
        }
    return m;
}

// Each file is written beside its place, and only when both are whole are
// they renamed over their files: a reader never sees half of one, and a
// failed write leaves both as they were.
void write_both(const std::string paths[2], const std::string texts[2]) {
    std::string temporary[2];
    for (int i = 0; i < 2; ++i) {
        temporary[i] = paths[i] + ".part";
        std::FILE *f = std::fopen(temporary[i].c_str(), "wb");
        bool ok = f != nullptr;
        int e = errno;
        if (ok) {
            ok = std::fwrite(texts[i].data(), 1, texts[i].size(), f) == texts[i].size();
            e = errno;
            ok = std::fclose(f) == 0 && ok;
            if (!ok && e == 0) e = errno;
        }
        if (!ok) {
            for (int j = 0; j <= i; ++j) std::remove(temporary[j].c_str());
            fail(temporary[i] + ": " + std::strerror(e));
        }
    }
    for (int i = 0; i < 2; ++i)
        if (std::rename(temporary[i].c_str(), paths[i].c_str()) != 0) {
            const int e = errno;
            for (int j = i; j < 2; ++j) std::remove(temporary[j].c_str());
            fail(paths[i] + ": " + std::strerror(e));
        }
}

int port_number(const char *text) {
    char *end = nullptr;
    errno = 0;
    const long p = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || p < 1 || p > 65535) usage();
    return static_cast<int>(p);
}

}  // namespace

int main(int argc, char **argv) {
    std::string output, manifest_path, data_dir, base_dir;
    int interval = 1;
    std::vector<logger> loggers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--output") output = value();
        else if (a == "--manifest") manifest_path = value();
        else if (a == "--data-dir") data_dir = value();
        else if (a == "--base-dir") base_dir = value();
        else if (a == "--interval") {
            interval = std::atoi(value().c_str());
            if (interval < 1 || interval > 3600) usage();
        } else if (a == "--logger") {
            if (i + 4 >= argc) usage();
            logger l;
            l.name = argv[++i];
            l.port = port_number(argv[++i]);
            l.table = argv[++i];
            l.dictionary = argv[++i];
            if (!plain_name(l.name)) fail("logger name \"" + l.name + "\": letters, digits, '_' and '.' only");
            loggers.push_back(l);
        } else {
            usage();
        }
    }
    if (output.empty() || manifest_path.empty() || data_dir.empty() || base_dir.empty() || loggers.empty()) usage();
    std::set<std::string> names;
    for (logger &l : loggers) {
        if (!names.insert(l.name).second) fail("logger name \"" + l.name + "\" is given twice");
        std::string error;
        if (!plant::read_register_map(l.table, l.dictionary, &l.values, &error)) fail(error);
        if (l.values.empty()) fail(l.dictionary + ": no value is named (no ID entry in a list DD)");
        name_values(&l);
    }
    const std::string paths[2] = {manifest_path, output};
    const std::string texts[2] = {manifest(loggers), configuration(loggers, data_dir, base_dir, interval)};
    write_both(paths, texts);
    size_t count = 0;
    for (const logger &l : loggers) count += l.values.size();
    std::printf("plant-config: %zu logger%s, %zu value%s\n", loggers.size(), loggers.size() == 1 ? "" : "s", count,
                count == 1 ? "" : "s");
    return 0;
}
