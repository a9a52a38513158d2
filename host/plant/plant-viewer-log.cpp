// plant-viewer-log: the values viewer of one logger, run again and again,
// each table reduced to one line of the slot channels' values, with the
// times at which the run started and ended:
//
//   plant-viewer-log --output FILE [--interval-ms M]     (inside the logger's sandbox)
//
// Line: START END V0 ... V23 (seconds since the epoch; Vn the text the
// viewer printed for slot channel n, '-' for a channel of an absent slot).
// The viewer copies the published image once, somewhere between START and
// END, so a value read elsewhere between two lines' copies lies between
// theirs. Ends after the current run on SIGTERM or SIGINT.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/paths.h"

namespace {

volatile std::sig_atomic_t stopping = 0;
extern "C" void on_stop(int) { stopping = 1; }

double now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The viewer's whole output, or false when it could not be run.
bool run_viewer(std::string *out) {
    int p[2];
    if (pipe(p) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(p[0]);
        close(p[1]);
        return false;
    }
    if (child == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        execl(linear::plugin_executable_path, linear::plugin_executable_path, "-v", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(p[1]);
    out->clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(p[0], buffer, sizeof buffer);
        if (n > 0) out->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(p[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The slot section's values: each slot heading ("Slot A" ...) is followed
// by its eight rows, whose value is the last red span of the row.
void slot_values(const std::string &table, std::string values[24]) {
    for (int n = 0; n < 24; ++n) values[n] = "-";
    const std::string heading = "<span class=\"standard_blue\"><b>Slot ";
    const std::string red = "<span class=\"standard_red\">";
    size_t at = 0;
    while ((at = table.find(heading, at)) != std::string::npos) {
        at += heading.size();
        if (at >= table.size()) break;
        const int slot = table[at] - 'A';
        if (slot < 0 || slot > 2) continue;
        for (int ch = 0; ch < 8; ++ch) {
            const std::string row = "<tr><td><center><b>CH" + std::to_string(ch + 1) + "</b>";
            const size_t r = table.find(row, at);
            if (r == std::string::npos) break;
            const size_t next_row = table.find("<tr>", r + 4);
            size_t v = table.rfind(red, next_row == std::string::npos ? std::string::npos : next_row);
            if (v == std::string::npos || v < r) break;
            v += red.size();
            const size_t end = table.find("</span>", v);
            if (end == std::string::npos) break;
            values[slot * 8 + ch] = table.substr(v, end - v);
            at = end;
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    const char *output = nullptr;
    long interval_ms = 250;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--output" && i + 1 < argc) output = argv[++i];
        else if (a == "--interval-ms" && i + 1 < argc) interval_ms = std::atol(argv[++i]);
        else output = nullptr, i = argc;
    }
    if (output == nullptr || interval_ms < 1) {
        std::fprintf(stderr, "usage: plant-viewer-log --output FILE [--interval-ms M]\n");
        return 2;
    }
    const int fd = open(output, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "plant-viewer-log: %s: %s\n", output, std::strerror(errno));
        return 1;
    }
    struct sigaction stop = {};
    stop.sa_handler = on_stop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    std::string table, values[24];
    unsigned long lines = 0, failed = 0;
    while (!stopping) {
        const double start = now();
        const bool ran = run_viewer(&table);
        const double end = now();
        if (ran) {
            slot_values(table, values);
            char times[64];
            std::snprintf(times, sizeof times, "%.6f %.6f", start, end);
            std::string line = times;
            for (const std::string &v : values) line += " " + v;
            line += "\n";
            // One write per line: a reader never meets half a line.
            if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                std::fprintf(stderr, "plant-viewer-log: %s: %s\n", output, std::strerror(errno));
                return 1;
            }
            ++lines;
        } else {
            ++failed;
        }
        if (!stopping) usleep(static_cast<useconds_t>(interval_ms * 1000));
    }
    std::printf("plant-viewer-log: %lu tables, %lu runs failed\n", lines, failed);
    return 0;
}
