// acquire: stand-in for the logger's acquisition. Creates the T segment and
// both semaphores as the logger does (when missing) and writes raw images
// into the T segment, each whole image under the exchange lock, in the cell
// forms that the float flag and the satellite table give.
//
//   acquire --sequence [--start N] [--count K] [--seconds S]
//       full speed; image number N, N+1, ... (see fixture::sequence_image)
//   acquire --wave [--period S] [--interval-ms M] [--count K] [--seconds S]
//       ramps and sines per channel (demo), one image every M ms
//   acquire --busy [--start N] [--interval-us U] [--count K] [--seconds S]
//       image number N, N+1, ... (see fixture::busy_image): every channel
//       cell changes from one image to the next; one image every U
//       microseconds (0, the default: full speed)
//
// Without --count or --seconds it runs until killed. On a limit, and when it
// is ended by SIGTERM, it prints the number of images written on standard
// output (a measurement learns how often the images changed).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger_exchange.h"

namespace {

enum class mode { none, sequence, wave, busy };

struct options {
    mode what = mode::none;
    unsigned long start = 1;
    unsigned long count = 0;  // 0: no limit
    double seconds = 0;       // 0: no limit
    double period = 10;
    long interval_ms = 10;
    long interval_us = 0;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: acquire --sequence [--start N] [--count K] [--seconds S]\n"
                 "       acquire --wave [--period S] [--interval-ms M] [--count K] [--seconds S]\n"
                 "       acquire --busy [--start N] [--interval-us U] [--count K] [--seconds S]\n");
    std::exit(2);
}

bool parse_number(const char *text, double *out) {
    char *end = nullptr;
    *out = std::strtod(text, &end);
    return end != text && *end == '\0' && *out >= 0;
}

options parse(int argc, char **argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> double {
            double v;
            if (i + 1 >= argc || !parse_number(argv[++i], &v)) usage();
            return v;
        };
        if (a == "--sequence") o.what = mode::sequence;
        else if (a == "--wave") o.what = mode::wave;
        else if (a == "--busy") o.what = mode::busy;
        else if (a == "--start") o.start = static_cast<unsigned long>(value());
        else if (a == "--count") o.count = static_cast<unsigned long>(value());
        else if (a == "--seconds") o.seconds = value();
        else if (a == "--period") o.period = value();
        else if (a == "--interval-ms") o.interval_ms = static_cast<long>(value());
        else if (a == "--interval-us") o.interval_us = static_cast<long>(value());
        else usage();
    }
    if (o.what == mode::none || o.period <= 0) usage();
    return o;
}

std::atomic<unsigned long> written{0};

// "N images written" and exit status 0, from the signal handler: only
// async-signal-safe calls.
extern "C" void report_and_exit(int) {
    char text[48];
    char *p = text + sizeof text;
    const char tail[] = " images written\n";
    p -= sizeof tail - 1;
    std::memcpy(p, tail, sizeof tail - 1);
    unsigned long n = written.load();
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    ssize_t ignored = write(1, p, static_cast<size_t>(text + sizeof text - p));
    (void)ignored;
    _exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    const options o = parse(argc, argv);
    if (!fixture::open_logger_side()) {
        std::perror("acquire: exchange memory");
        return 1;
    }
    const fixture::cell_forms forms = fixture::forms_from_logger_files();
    std::fflush(stdout);
    struct sigaction on_term = {};
    on_term.sa_handler = report_and_exit;
    sigaction(SIGTERM, &on_term, nullptr);

    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    unsigned char image[fixture::image_size];
    for (;;) {
        const double elapsed = std::chrono::duration<double>(clock::now() - started).count();
        if (o.count != 0 && written >= o.count) break;
        if (o.seconds > 0 && elapsed >= o.seconds) break;
        const uint32_t n = static_cast<uint32_t>(o.start + written);
        switch (o.what) {
        case mode::sequence: fixture::sequence_image(n, forms, image); break;
        case mode::busy: fixture::busy_image(n, forms, image); break;
        default: fixture::wave_image(elapsed, o.period, forms, image); break;
        }
        fixture::write_t_image(image);
        ++written;
        if (o.what == mode::wave) usleep(static_cast<useconds_t>(o.interval_ms * 1000));
        if (o.what == mode::busy && o.interval_us > 0) usleep(static_cast<useconds_t>(o.interval_us));
    }
    std::printf("%lu images written\n", written.load());
    return 0;
}
