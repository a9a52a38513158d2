// Whole-process timing of a command against its floor: runs two programs
// alternately (A B, then B A, ...), each with its standard output on a pipe
// that this runner drains, as a web host reads a page command. Reports the
// median wall time of each (from the spawn to the reaped exit, the output
// read whole), the ratio of the medians and the bytes each wrote. (Peak
// memory is measured by bench/peak_rss: a child spawned from this process
// inherits its resident size up to the exec.)
//
//   run_alternating [--runs N] [--warmup W] [--unlink FILE]... [--name TEXT]
//                   -- A [ARG...] -- B [ARG...]
//
// In B's arguments "{bytes}" stands for the number of bytes that A wrote in
// its first run, so that a floor writes exactly as much. Every FILE is
// removed before each run of A (a command that appends to a file then runs
// on the same file size every time). A run that does not end with status 0
// stops the measurement with status 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct run_result {
    double seconds;
    long bytes;
};

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void die(const std::string &why) {
    std::fprintf(stderr, "run_alternating: %s\n", why.c_str());
    std::exit(1);
}

run_result run_once(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) die(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    static char buffer[1 << 16];
    run_result r{0, 0};
    const double start = now();
    pid_t pid;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) die("cannot start " + argv[0] + ": " + std::strerror(spawned));
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            r.bytes += n;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            die(std::string("read: ") + std::strerror(errno));
        }
    }
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) die(std::string("waitpid: ") + std::strerror(errno));
    }
    r.seconds = now() - start;
    close(out[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " did not end with status 0");
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long parse_count(const char *text) {
    char *end;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < 0) die(std::string("not a count: ") + text);
    return v;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: run_alternating [--runs N] [--warmup W] [--unlink FILE]... [--name TEXT]\n"
                 "                       -- A [ARG...] -- B [ARG...]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    long runs = 300, warmup = 10;
    std::vector<std::string> unlink_files;
    std::string name;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) usage();
        if (a == "--runs") runs = parse_count(argv[++i]);
        else if (a == "--warmup") warmup = parse_count(argv[++i]);
        else if (a == "--unlink") unlink_files.push_back(argv[++i]);
        else if (a == "--name") name = argv[++i];
        else usage();
    }
    std::vector<std::string> a, b;
    std::vector<std::string> *into = &a;
    for (++i; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && into == &a) into = &b;
        else into->push_back(argv[i]);
    }
    if (a.empty() || b.empty() || runs == 0) usage();
    if (name.empty()) name = a[0];

    auto run_a = [&]() {
        for (const std::string &f : unlink_files) unlink(f.c_str());
        return run_once(a);
    };
    const run_result first = run_a();
    for (std::string &arg : b) {
        const size_t at = arg.find("{bytes}");
        if (at != std::string::npos) arg.replace(at, 7, std::to_string(first.bytes));
    }
    for (long w = 0; w < warmup; ++w) {
        run_a();
        run_once(b);
    }

    std::vector<double> ta, tb;
    long bytes_b = 0;
    for (long r = 0; r < runs; ++r) {
        run_result ra, rb;
        if (r % 2 == 0) {
            ra = run_a();
            rb = run_once(b);
        } else {
            rb = run_once(b);
            ra = run_a();
        }
        if (ra.bytes != first.bytes) die(name + " wrote " + std::to_string(ra.bytes) + " bytes, not " +
                                         std::to_string(first.bytes) + " as in its first run");
        ta.push_back(ra.seconds);
        tb.push_back(rb.seconds);
        bytes_b = rb.bytes;
    }
    const double ma = median(ta), mb = median(tb);
    std::printf("%-6s median %8.1f us  floor %8.1f us  ratio %5.2f  %ld bytes (floor %ld)  %ld runs each\n",
                name.c_str(), ma * 1e6, mb * 1e6, ma / mb, first.bytes, bytes_b, runs);
    return 0;
}
