// plant-config: the collector's configuration for a plant of loggers, from
// each logger's exported register map.
//
//   plant-config --output FILE --manifest FILE --data-dir DIR --base-dir DIR
//                [--interval S] [--historian ADDRESS PORT RULES]
//                --logger NAME PORT TABLE DICTIONARY ...
//
// One host per logger (NAME, read on 127.0.0.1:PORT), one data item per
// entry of its data dictionary, named SOURCE.regR from the entry's source
// and register: what identifies a channel in the logger's map, unchanged
// when its label is edited. It is read from the entry's register as input
// registers: a float whose low-order word comes first (FloatLE) in a REAL
// zone, a signed 16-bit value (Int16) in an INT zone. The collector's csv
// writer keeps the values under DIR. With --historian, its write_prometheus
// plugin also serves them on ADDRESS:PORT, and RULES receives the
// historian's rule file that attaches each channel's label, as the logger
// holds it, to the channel's identity (one info series per value).
// The manifest lists every data item with its register and format, one a
// line, for a checker. The files are written whole or not at all; a map that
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
                 "                    [--historian ADDRESS PORT RULES]\n"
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

// SOURCE.regR: the source as the collector keeps it in file names, and the
// register. Two sources that differ only in characters left out of names
// would still meet in one name: the second is refused.
void name_values(logger *l) {
    std::set<std::string> used;
    for (const plant::exported_value &v : l->values) {
        std::string name = name_part(v.source, 32);
        if (name.empty()) name = "source";
        name += ".reg" + std::to_string(v.reg);
        if (!used.insert(name).second)
            fail(l->dictionary + ", line " + std::to_string(v.line) + ": the value's name " + name + " is taken in " +
                 l->name);
        l->instances.push_back(name);
    }
}

// A label's text as a double-quoted string of the historian's rule file
// (YAML): quotes, backslashes and control characters escaped, and each
// byte that is not part of well-formed UTF-8 replaced by U+FFFD, since the
// historian accepts label values in UTF-8 only.
std::string yaml_quoted(const std::string &text) {
    std::string out = "\"";
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        if (c < 0x80) length = 1;
        else if (c >= 0xc2 && c <= 0xdf) length = 2;
        else if (c >= 0xe0 && c <= 0xef) length = 3;
        else if (c >= 0xf0 && c <= 0xf4) length = 4;
        bool well_formed = length != 0 && i + length <= n;
        for (size_t j = 1; well_formed && j < length; ++j)
            well_formed = (static_cast<unsigned char>(text[i + j]) & 0xc0) == 0x80;
        if (well_formed && length == 3) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            well_formed = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0);  // overlong, surrogates
        }
        if (well_formed && length == 4) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            well_formed = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
        }
        if (!well_formed) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + '"';
}

// The historian's rule file: for every value, an info series
// linear_channel_info{instance, module, register, label} of value 1, which a
// query joins to the values on instance, module and register.
std::string historian_rules(const std::vector<logger> &loggers) {
    std::string r = "# The label of every channel of the plant, attached to the channel's\n"
                    "# identity: join on (instance, module, register).\n"
                    "groups:\n  - name: linear_channel_labels\n    interval: 15s\n    rules:\n";
    for (const logger &l : loggers)
        for (size_t i = 0; i < l.values.size(); ++i) {
            const std::string &name = l.instances[i];
            const size_t dot = name.rfind(".reg");
            r += "      - record: linear_channel_info\n        expr: vector(1)\n        labels:\n";
            r += "          instance: " + yaml_quoted(l.name) + "\n";
            r += "          module: " + yaml_quoted(name.substr(0, dot)) + "\n";
            r += "          register: \"" + std::to_string(l.values[i].reg) + "\"\n";
            r += "          label: " + yaml_quoted(l.values[i].label) + "\n";
        }
    return r;
}

const char *register_type(plant::value_format f) {
    return f == plant::value_format::int16 ? "Int16" : "FloatLE";
}

struct historian {
    std::string address, rules;
    int port = 0;
};

std::string configuration(const std::vector<logger> &loggers, const std::string &data_dir,
                          const std::string &base_dir, int interval, const historian &h) {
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
    if (h.port != 0) {
        // The historian scrapes the last value of each item; an item that
        // is no longer read leaves the page after Timeout (2) intervals.
        c += "LoadPlugin write_prometheus\n<Plugin write_prometheus>\n  Host " + quoted(h.address) + "\n  Port " +
             quoted(std::to_string(h.port)) + "\n</Plugin>\n\n";
    }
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

// Each file is written beside its place, and only when all are whole are
// they renamed over their files: a reader never sees half of one, and a
// failed write leaves them as they were.
void write_all(const std::vector<std::string> &paths, const std::vector<std::string> &texts) {
    const size_t n = paths.size();
    std::vector<std::string> temporary(n);
    for (size_t i = 0; i < n; ++i) {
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
            for (size_t j = 0; j <= i; ++j) std::remove(temporary[j].c_str());
            fail(temporary[i] + ": " + std::strerror(e));
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (std::rename(temporary[i].c_str(), paths[i].c_str()) != 0) {
            const int e = errno;
            for (size_t j = i; j < n; ++j) std::remove(temporary[j].c_str());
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
    historian h;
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
        } else if (a == "--historian") {
            if (i + 3 >= argc) usage();
            h.address = argv[++i];
            h.port = port_number(argv[++i]);
            h.rules = argv[++i];
            if (h.address.empty() || h.address.find_first_of("\"\\ \n") != std::string::npos) usage();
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
    std::vector<std::string> paths = {manifest_path, output};
    std::vector<std::string> texts = {manifest(loggers), configuration(loggers, data_dir, base_dir, interval, h)};
    if (h.port != 0) {
        paths.push_back(h.rules);
        texts.push_back(historian_rules(loggers));
    }
    write_all(paths, texts);
    size_t count = 0;
    for (const logger &l : loggers) count += l.values.size();
    std::printf("plant-config: %zu logger%s, %zu value%s\n", loggers.size(), loggers.size() == 1 ? "" : "s", count,
                count == 1 ? "" : "s");
    return 0;
}
