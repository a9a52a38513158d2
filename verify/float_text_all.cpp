// Every one of the 2^32 float bit patterns through write_fixed and through
// the C library's snprintf("%.*f", d, (double)value), for the decimals the
// pages print (3 and 6, or those given), in parallel threads. Prints the
// patterns compared, the differences (the first ten of them in full) and
// the time taken; exit status 1 when any text differs.
// Usage: build/verify/float_text_all [--threads N] [DECIMALS...]
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "float_bits.h"
#include "text/float_text.h"

namespace {

constexpr uint64_t pattern_count = uint64_t(1) << 32;
constexpr uint64_t batch = uint64_t(1) << 20;  // patterns a thread takes at a time
constexpr int reported_max = 10;

std::atomic<uint64_t> next_batch{0};
std::atomic<uint64_t> differences{0};
std::mutex report_lock;
int reported;

void check_range(const std::vector<int> &decimals) {
    char want[512];
    char got[linear::fixed_text_max];
    for (;;) {
        const uint64_t first = next_batch.fetch_add(batch);
        if (first >= pattern_count) return;
        for (uint64_t bits = first; bits < first + batch; ++bits) {
            const uint32_t pattern = uint32_t(bits);
            const float value = from_bits(pattern);
            for (int d : decimals) {
                const int want_length = std::snprintf(want, sizeof want, "%.*f", d, double(value));
                const char *end = linear::write_fixed(got, value, d);
                if (end - got == want_length && std::memcmp(want, got, std::size_t(want_length)) == 0) continue;
                differences.fetch_add(1);
                std::lock_guard<std::mutex> hold(report_lock);
                if (reported++ < reported_max) {
                    std::printf("0x%08X %%.%df: snprintf \"%s\", write_fixed \"%.*s\"\n", unsigned(pattern), d, want,
                                int(end - got), got);
                    std::fflush(stdout);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    unsigned threads = 8;
    std::vector<int> decimals;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = unsigned(std::atoi(argv[++i]));
        } else {
            const int d = std::atoi(argv[i]);
            if (d < 0 || d > linear::fixed_decimals_max || argv[i][0] < '0' || argv[i][0] > '9') {
                std::fprintf(stderr, "usage: %s [--threads N] [DECIMALS 0-%d...]\n", argv[0],
                             linear::fixed_decimals_max);
                return 2;
            }
            decimals.push_back(d);
        }
    }
    if (decimals.empty()) decimals = {3, 6};
    if (threads == 0) threads = 1;

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(check_range, std::cref(decimals));
    for (std::thread &w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::string list;
    for (int d : decimals) list += (list.empty() ? "" : ", ") + std::to_string(d);
    std::printf("%llu patterns x %zu precisions (%s decimals): %llu compared, %llu differences, %.1f s on %u threads\n",
                static_cast<unsigned long long>(pattern_count), decimals.size(), list.c_str(),
                static_cast<unsigned long long>(pattern_count * decimals.size()),
                static_cast<unsigned long long>(differences.load()), seconds, threads);
    return differences.load() == 0 ? 0 : 1;
}
