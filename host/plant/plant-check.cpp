// plant-check: the collector's values of a plant against each logger's own
// values viewer.
//
//   plant-check --manifest FILE (--csv DIR | --samples FILE [--points FILE])
//               --from T [--lag S] [--step S] [--grace S] [--quiet]
//               --viewer HOST FILE ... [--stopped HOST T ...]
//
// The values are the csv writer's files under DIR, or the historian's
// samples: HOST, NAME, TIME and VALUE, tab-separated, one a line, as its
// query API gave them (the time is then the scrape's, and the value is
// rounded to the six decimals that the viewer and the csv writer print).
//
// A value that the collector wrote at time t was read from the gateway at
// most S (--lag) before t. It is checked against two lines of that logger's
// viewer log (plant-viewer-log): the last one that had ended by t - S and
// the first one that started after t. The acquisition writes a new image
// every --step seconds, so when those two lines lie less than a step apart
// the published image changed at most once between them, and the value read
// must lie between the two values the viewer printed. A value whose lines lie
// further apart is counted as not bracketed, not judged.
//
// Fails when a value lies outside its range, when a value of the manifest
// has no checked value at or after --from, when a stopped logger has values
// written more than --grace seconds (default 0) after the time of its stop,
// or when the other loggers have none after that time. --points names the
// historian's answer to a range query over the run (the same four fields):
// a point of a stopped logger more than --grace after its stop is a dead
// logger drawn as a flat line, not as a gap.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

#include "exchange/image.h"
#include "exchange/register_numbering.h"

namespace {

struct viewer_line {
    double start = 0, end = 0;
    std::string values[24];
};

struct item {
    std::string host, instance, format, label;
    int reg = 0;
    int channel = -1;  // slot channel 0..23, -1 when the register is no slot channel
};

struct sample {
    double time = 0;
    std::string text;
};

struct tally {
    unsigned long written = 0, in_window = 0, checked = 0, wrong = 0, unbracketed = 0, after_stop = 0;
    void add(const tally &o) {
        written += o.written;
        in_window += o.in_window;
        checked += o.checked;
        wrong += o.wrong;
        unbracketed += o.unbracketed;
        after_stop += o.after_stop;
    }
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: plant-check --manifest FILE (--csv DIR | --samples FILE [--points FILE])\n"
                 "                   --from T [--lag S] [--step S] [--grace S] [--quiet]\n"
                 "                   --viewer HOST FILE ... [--stopped HOST T ...]\n");
    std::exit(2);
}

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "plant-check: %s\n", why.c_str());
    std::exit(1);
}

double number(const std::string &text, bool *ok) {
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    *ok = errno == 0 && end != text.c_str() && *end == '\0';
    return v;
}

std::vector<std::string> split(const std::string &line, char sep) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, sep)) out.push_back(field);
    return out;
}

// The slot channel whose value begins at a register in the logger's export
// (registers 2n + 7 and 2n + 8 in a REAL zone, register n + 4 in an INT
// zone), or -1.
int slot_channel(const std::string &format, int reg) {
    for (const linear::register_numbering *f : {&linear::word_registers, &linear::cell_registers}) {
        if (format != f->format_name) continue;
        const int at = linear::register_offset(*f, reg) - linear::slot_cells.cell(0, 0);
        if (at < 0 || at % linear::cell_size != 0) return -1;
        const int n = at / linear::cell_size;
        return n < linear::slot_channel_count ? n : -1;
    }
    return -1;
}

std::vector<item> read_manifest(const std::string &path) {
    std::ifstream in(path);
    if (!in) fail(path + ": " + std::strerror(errno));
    std::vector<item> items;
    std::string line;
    int number_of_line = 0;
    while (std::getline(in, line)) {
        ++number_of_line;
        const std::vector<std::string> f = split(line, '\t');
        if (f.size() < 5) fail(path + ", line " + std::to_string(number_of_line) + ": not HOST PORT NAME REGISTER FORMAT LABEL");
        item it;
        it.host = f[0];
        it.instance = f[2];
        it.reg = std::atoi(f[3].c_str());
        it.format = f[4];
        it.label = f.size() > 5 ? f[5] : "";
        it.channel = slot_channel(it.format, it.reg);
        items.push_back(it);
    }
    return items;
}

std::vector<viewer_line> read_viewer_log(const std::string &path) {
    std::ifstream in(path);
    if (!in) fail(path + ": " + std::strerror(errno));
    std::vector<viewer_line> lines;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        viewer_line v;
        if (!(words >> v.start >> v.end)) continue;
        int n = 0;
        while (n < 24 && (words >> v.values[n])) ++n;
        if (n == 24) lines.push_back(v);
    }
    return lines;
}

// Every value of one data item: the csv writer's files
// DIR/HOST/modbus-ai/gauge-INSTANCE-YYYY-MM-DD, one per day.
std::vector<sample> read_values(const std::string &csv, const item &it) {
    std::vector<sample> out;
    const std::string folder = csv + "/" + it.host + "/modbus-ai";
    const std::string prefix = "gauge-" + it.instance + "-";
    DIR *d = opendir(folder.c_str());
    if (d == nullptr) return out;
    std::vector<std::string> files;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() == prefix.size() + 10 && name.compare(0, prefix.size(), prefix) == 0) files.push_back(name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    for (const std::string &name : files) {
        std::ifstream in(folder + "/" + name);
        std::string line;
        while (std::getline(in, line)) {
            const size_t comma = line.find(',');
            if (comma == std::string::npos) continue;
            bool ok = false;
            sample s;
            s.time = number(line.substr(0, comma), &ok);
            if (!ok) continue;  // the header line
            s.text = line.substr(comma + 1);
            out.push_back(s);
        }
    }
    return out;
}

// HOST NAME TIME VALUE lines, by HOST and NAME.
std::map<std::string, std::vector<sample>> read_samples(const std::string &path) {
    std::ifstream in(path);
    if (!in) fail(path + ": " + std::strerror(errno));
    std::map<std::string, std::vector<sample>> out;
    std::string line;
    int number_of_line = 0;
    while (std::getline(in, line)) {
        ++number_of_line;
        const std::vector<std::string> f = split(line, '\t');
        bool ok_time = false, ok_value = false;
        sample s;
        if (f.size() == 4) s.time = number(f[2], &ok_time);
        const double v = f.size() == 4 ? number(f[3], &ok_value) : 0;
        if (!ok_time || !ok_value)
            fail(path + ", line " + std::to_string(number_of_line) + ": not HOST NAME TIME VALUE");
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", v);
        s.text = text;
        out[f[0] + "\t" + f[1]].push_back(s);
    }
    for (auto &series : out)
        std::sort(series.second.begin(), series.second.end(),
                  [](const sample &a, const sample &b) { return a.time < b.time; });
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    std::string manifest, csv, samples_path, points_path;
    double from = -1, lag = 0.25, step = 2.0, grace = 0;
    bool quiet = false;
    std::map<std::string, std::string> viewer_logs;
    std::map<std::string, double> stopped;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        bool ok = true;
        if (a == "--manifest") manifest = value();
        else if (a == "--csv") csv = value();
        else if (a == "--samples") samples_path = value();
        else if (a == "--points") points_path = value();
        else if (a == "--grace") grace = number(value(), &ok);
        else if (a == "--from") from = number(value(), &ok);
        else if (a == "--lag") lag = number(value(), &ok);
        else if (a == "--step") step = number(value(), &ok);
        else if (a == "--quiet") quiet = true;
        else if (a == "--viewer") {
            const std::string host = value();
            viewer_logs[host] = value();
        } else if (a == "--stopped") {
            const std::string host = value();
            stopped[host] = number(value(), &ok);
        } else {
            usage();
        }
        if (!ok) usage();
    }
    if (manifest.empty() || csv.empty() == samples_path.empty() || from < 0 || grace < 0) usage();
    if (!points_path.empty() && samples_path.empty()) usage();

    const std::vector<item> items = read_manifest(manifest);
    std::map<std::string, std::vector<sample>> samples, points;
    if (!samples_path.empty()) samples = read_samples(samples_path);
    if (!points_path.empty()) points = read_samples(points_path);
    std::map<std::string, std::vector<viewer_line>> viewers;
    for (const auto &v : viewer_logs) viewers[v.first] = read_viewer_log(v.second);

    std::vector<std::string> problems;
    std::map<std::string, tally> per_host;
    std::map<std::string, unsigned> channels;
    std::map<std::string, double> last_time;
    unsigned shown = 0;
    for (const item &it : items) {
        const auto viewer = viewers.find(it.host);
        if (viewer == viewers.end()) fail("no viewer log for " + it.host);
        const std::vector<viewer_line> &log = viewer->second;
        const auto stop = stopped.find(it.host);
        tally t;
        const std::vector<sample> values = csv.empty() ? samples[it.host + "\t" + it.instance] : read_values(csv, it);
        for (const sample &s : values) {
            ++t.written;
            last_time[it.host] = std::max(last_time[it.host], s.time);
            if (stop != stopped.end() && s.time > stop->second + grace) {
                ++t.after_stop;
                continue;
            }
            // The last value served before the stop, still on the page
            // until the collector drops it: neither judged nor an error.
            if (stop != stopped.end() && s.time > stop->second) {
                ++t.unbracketed;
                continue;
            }
            if (s.time < from) continue;
            ++t.in_window;
            // The last line ended by t - lag, the first line started after t.
            const auto after = std::lower_bound(log.begin(), log.end(), s.time,
                                                [](const viewer_line &l, double v) { return l.start < v; });
            auto before = after;
            while (before != log.begin() && (before - 1)->end > s.time - lag) --before;
            if (after == log.end() || before == log.begin() || after->end - (before - 1)->start >= step ||
                it.channel < 0) {
                ++t.unbracketed;
                continue;
            }
            --before;
            ++t.checked;
            bool ok_value = false, ok_low = false, ok_high = false;
            const double v = number(s.text, &ok_value);
            const double a = number(before->values[it.channel], &ok_low);
            const double b = number(after->values[it.channel], &ok_high);
            if (ok_value && ok_low && ok_high && v >= std::min(a, b) && v <= std::max(a, b)) continue;
            ++t.wrong;
            if (shown++ < 10) {
                char text[512];
                std::snprintf(text, sizeof text,
                              "%s %s (register %d): %s at %.3f, the viewer printed %s (%.3f-%.3f) and %s (%.3f-%.3f)",
                              it.host.c_str(), it.instance.c_str(), it.reg, s.text.c_str(), s.time,
                              before->values[it.channel].c_str(), before->start, before->end,
                              after->values[it.channel].c_str(), after->start, after->end);
                problems.push_back(text);
            }
        }
        if (t.checked == 0)
            problems.push_back(it.host + " " + it.instance + " (register " + std::to_string(it.reg) +
                               "): no value checked");
        if (t.after_stop != 0)
            problems.push_back(it.host + " " + it.instance + ": " + std::to_string(t.after_stop) +
                               " values written after the logger stopped");
        if (stop != stopped.end() && !points_path.empty()) {
            unsigned long drawn = 0;
            double last = 0;
            for (const sample &p : points[it.host + "\t" + it.instance])
                if (p.time > stop->second + grace) {
                    ++drawn;
                    last = p.time;
                }
            if (drawn != 0) {
                char text[256];
                std::snprintf(text, sizeof text,
                              "%s %s: the historian still gives a value %.1f s after the logger stopped (%lu points): a "
                              "flat line, not a gap",
                              it.host.c_str(), it.instance.c_str(), last - stop->second, drawn);
                problems.push_back(text);
            }
        }
        per_host[it.host].add(t);
        ++channels[it.host];
    }
    for (const auto &s : stopped) {
        for (const auto &h : per_host) {
            if (stopped.count(h.first) != 0) continue;
            if (last_time[h.first] <= s.second)
                problems.push_back(h.first + " has no value after " + s.first + " stopped: the collector did not go on");
        }
    }

    tally total;
    unsigned total_channels = 0;
    for (const auto &h : per_host) {
        const tally &t = h.second;
        total.add(t);
        total_channels += channels[h.first];
        if (quiet) continue;
        std::printf("plant-check: %s: %u values, %lu written, %lu checked, %lu wrong, %lu not bracketed", h.first.c_str(),
                    channels[h.first], t.written, t.checked, t.wrong, t.unbracketed);
        const auto stop = stopped.find(h.first);
        if (stop != stopped.end())
            std::printf("; stopped at %.3f, last value at %.3f, %lu after", stop->second, last_time[h.first], t.after_stop);
        std::printf("\n");
    }
    std::printf("plant-check: %zu loggers, %u values: %lu written by the collector, %lu in the window, %lu checked, "
                "%lu wrong, %lu not bracketed\n",
                per_host.size(), total_channels, total.written, total.in_window, total.checked, total.wrong,
                total.unbracketed);
    for (const std::string &p : problems) std::fprintf(stderr, "plant-check: %s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}
