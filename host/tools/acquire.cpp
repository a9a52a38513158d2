// acquire: stand-in for the logger's acquisition. Creates the T segment and
// both semaphores as the logger does (when missing) and writes raw images
// into the T segment, each whole image under the exchange lock, in the cell
// forms that the float flag and the satellite table give.
//
//   acquire --sequence [--start N] [--count K] [--seconds S]
//       full speed; image number N, N+1, ... (see fixture::sequence_image)
//   acquire --wave [--period S] [--interval-ms M] [--count K] [--seconds S]
//       ramps and sines per channel (demo), one image every M ms
//
// Without --count or --seconds it runs until killed. On a limit it prints the
// number of images written on standard output.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger_exchange.h"

namespace {

enum class mode { none, sequence, wave };

struct options {
    mode what = mode::none;
    unsigned long start = 1;
    unsigned long count = 0;  // 0: no limit
    double seconds = 0;       // 0: no limit
    double period = 10;
    long interval_ms = 10;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: acquire --sequence [--start N] [--count K] [--seconds S]\n"
                 "       acquire --wave [--period S] [--interval-ms M] [--count K] [--seconds S]\n");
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
        else if (a == "--start") o.start = static_cast<unsigned long>(value());
        else if (a == "--count") o.count = static_cast<unsigned long>(value());
        else if (a == "--seconds") o.seconds = value();
        else if (a == "--period") o.period = value();
        else if (a == "--interval-ms") o.interval_ms = static_cast<long>(value());
        else usage();
    }
    if (o.what == mode::none || o.period <= 0) usage();
    return o;
}

}  // namespace

int main(int argc, char **argv) {
    const options o = parse(argc, argv);
    if (!fixture::open_logger_side()) {
        std::perror("acquire: exchange memory");
        return 1;
    }
    const fixture::cell_forms forms = fixture::forms_from_logger_files();

    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    unsigned char image[fixture::image_size];
    unsigned long written = 0;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(clock::now() - started).count();
        if (o.count != 0 && written >= o.count) break;
        if (o.seconds > 0 && elapsed >= o.seconds) break;
        if (o.what == mode::sequence) {
            fixture::sequence_image(static_cast<uint32_t>(o.start + written), forms, image);
        } else {
            fixture::wave_image(elapsed, o.period, forms, image);
        }
        fixture::write_t_image(image);
        ++written;
        if (o.what == mode::wave) usleep(static_cast<useconds_t>(o.interval_ms * 1000));
    }
    std::printf("%lu images written\n", written);
    return 0;
}
