// Verification of the integer scaling path (fast_scaling.h) against the
// plain float expression, bit for bit, on this machine's floating point:
//   1. every one of the 2^32 float bit patterns as input, under a table of
//      settings; every integer raw value under the same table;
//   2. random (settings, input) pairs: settings of any bit pattern or of
//      everyday magnitudes, inputs of any pattern or near the settings'
//      special points, float and integer cells;
//   3. every integer raw value under random settings.
// Usage: verify_fast_scaling [THREADS [RANDOM_PAIRS [INTEGER_SETTINGS]]]
//   (defaults 8, 4e9, 100000)
// Prints the cases checked, the mismatches (the first few in full) and the
// wall time of each part; exits 1 on any mismatch.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "scaling/fast_scaling.h"
#include "scaling/scaling_arithmetic.h"
#include "commands/scaling_loop.h"
#include "float_bits.h"

using namespace linear;

namespace {

struct settings {
    float in_min, in_max, out_min, out_max;
};

// Ranges of every sign and direction, empty ranges, huge and tiny spans up
// to overflow and underflow, .5 results, In Min with and without fraction
// bits, signed zeros.
const settings table[] = {
    {4, 20, 0, 100},          {0, 4095, -10, 100},       {0, 2, 0, 1},
    {-32768, 32767, -1000, 1000}, {20, 4, 100, 0},       {-100, -20, -7.5f, -2.5f},
    {0, 1, 0, 1e9f},          {0, 1e-30f, 0, 1e30f},     {0, 1e30f, 0, 1e-30f},
    {1e-20f, 2e-20f, 3e-20f, 1}, {0.1f, 0.7f, -1.3f, 9.9f}, {1000.25f, 1100, 0.5f, 1.5f},
    {-0.0f, 10, -0.0f, 10},   {5, 5, 0, 100},            {0, 100, 7, 7},
    {3, 3, 7, 7},
};

struct splitmix {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    uint32_t next32() { return static_cast<uint32_t>(next() >> 32); }
};

std::mutex report_lock;
std::atomic<uint64_t> mismatches{0};

void report(const char *what, const settings &s, uint32_t input, uint32_t fast, uint32_t plain) {
    if (mismatches.fetch_add(1) >= 20) return;
    std::lock_guard<std::mutex> guard(report_lock);
    std::printf("MISMATCH %s: settings %a %a %a %a input 0x%08" PRIx32 ": fast 0x%08" PRIx32 " plain 0x%08" PRIx32 "\n",
                what, s.in_min, s.in_max, s.out_min, s.out_max, input, fast, plain);
}

void check_float(const settings &s, const linear::fast_channel &ch, float unit, uint32_t input) {
    const uint32_t fast = linear::fast_scale_float_bits(ch, input);
    const uint32_t plain = bits_of(scale_value(from_bits(input), s.in_min, unit, s.out_min));
    if (fast != plain) report("float", s, input, fast, plain);
}

void check_int(const settings &s, const linear::fast_channel &ch, float unit, int raw) {
    const int32_t fast = linear::fast_scale_int(ch, raw);
    const int32_t plain = round_to_int32(scale_value(static_cast<float>(raw), s.in_min, unit, s.out_min));
    if (fast != plain)
        report("integer", s, static_cast<uint32_t>(raw), static_cast<uint32_t>(fast), static_cast<uint32_t>(plain));
}

template <typename Work>
void run_threads(int threads, Work work) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (auto &th : pool) th.join();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Part 1: each thread takes every threads-th block of 2^20 patterns.
uint64_t exhaustive(int threads) {
    uint64_t cases = 0;
    for (const settings &s : table) {
        const auto start = std::chrono::steady_clock::now();
        const float unit = scaling_unit(s.in_min, s.in_max, s.out_min, s.out_max);
        const linear::fast_channel ch = linear::prepare_fast_channel(s.in_min, unit, s.out_min);
        run_threads(threads, [&](int t) {
            for (uint64_t block = static_cast<uint64_t>(t); block < 4096; block += static_cast<uint64_t>(threads))
                for (uint64_t b = block << 20; b < (block + 1) << 20; ++b) check_float(s, ch, unit, static_cast<uint32_t>(b));
        });
        for (int raw = -32768; raw <= 32767; ++raw) check_int(s, ch, unit, raw);
        cases += (uint64_t{1} << 32) + 65536;
        std::printf("all 2^32 float patterns and 65536 integers: settings %g %g %g %g: %.1f s\n", s.in_min, s.in_max,
                    s.out_min, s.out_max, seconds_since(start));
        std::fflush(stdout);
    }
    return cases;
}

float random_value(splitmix &r) {
    switch (r.next32() % 5) {
    case 0: return from_bits(r.next32());
    case 1: return static_cast<float>(static_cast<int32_t>(r.next32() % 200001) - 100000);
    case 2: return static_cast<float>(static_cast<int32_t>(r.next32())) / 65536.0f;
    case 3: return std::ldexp(static_cast<float>(r.next32() % 4096) - 2048.0f, static_cast<int>(r.next32() % 80) - 50);
    default: return from_bits((r.next32() % 200u + 100u) << 23 | (r.next32() & 0x807FFFFFu));
    }
}

settings random_settings(splitmix &r) {
    settings s{random_value(r), random_value(r), random_value(r), random_value(r)};
    // Tiny spans: In Max or Out Max a few places from the other end.
    if (r.next32() % 8 == 0) s.in_max = from_bits(bits_of(s.in_min) + r.next32() % 16);
    if (r.next32() % 8 == 0) s.out_max = from_bits(bits_of(s.out_min) + r.next32() % 16);
    return s;
}

// Part 2: per settings, 192 float inputs (any pattern, near In Min, near
// the input that cancels Out Min, within the input range) and 64 integers.
uint64_t random_pairs(int threads, uint64_t pairs) {
    constexpr int floats_per_setting = 192, ints_per_setting = 64;
    const uint64_t settings_count = pairs / (floats_per_setting + ints_per_setting) / static_cast<uint64_t>(threads);
    run_threads(threads, [&](int t) {
        splitmix r{0x5EED0000u + static_cast<uint64_t>(t)};
        for (uint64_t i = 0; i < settings_count; ++i) {
            const settings s = random_settings(r);
            const float unit = scaling_unit(s.in_min, s.in_max, s.out_min, s.out_max);
            const linear::fast_channel ch = linear::prepare_fast_channel(s.in_min, unit, s.out_min);
            const uint32_t near_in_min = bits_of(s.in_min);
            const uint32_t cancels = bits_of(s.in_min - s.out_min * unit);
            for (int k = 0; k < floats_per_setting; ++k) {
                uint32_t input;
                switch (k % 4) {
                case 0: input = r.next32(); break;
                case 1: input = near_in_min + (r.next32() % 2048) - 1024; break;
                case 2: input = cancels + (r.next32() % 2048) - 1024; break;
                default:
                    input = bits_of(s.in_min + (s.in_max - s.in_min) * static_cast<float>(r.next32() % 65536) / 65536.0f);
                }
                check_float(s, ch, unit, input);
            }
            for (int k = 0; k < ints_per_setting; ++k)
                check_int(s, ch, unit, static_cast<int>(r.next32() % 65536) - 32768);
        }
    });
    return settings_count * static_cast<uint64_t>(threads) * (floats_per_setting + ints_per_setting);
}

// Part 3: all 65536 raw values under each of count random settings.
uint64_t integer_sweeps(int threads, uint64_t count) {
    const uint64_t per_thread = count / static_cast<uint64_t>(threads);
    run_threads(threads, [&](int t) {
        splitmix r{0xC0FFEE00u + static_cast<uint64_t>(t)};
        for (uint64_t i = 0; i < per_thread; ++i) {
            const settings s = random_settings(r);
            const float unit = scaling_unit(s.in_min, s.in_max, s.out_min, s.out_max);
            const linear::fast_channel ch = linear::prepare_fast_channel(s.in_min, unit, s.out_min);
            for (int raw = -32768; raw <= 32767; ++raw) check_int(s, ch, unit, raw);
        }
    });
    return per_thread * static_cast<uint64_t>(threads) * 65536;
}

}  // namespace

int main(int argc, char **argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const uint64_t pairs = argc > 2 ? static_cast<uint64_t>(std::strtod(argv[2], nullptr)) : 4000000000u;
    const uint64_t integer_settings = argc > 3 ? static_cast<uint64_t>(std::strtod(argv[3], nullptr)) : 100000u;
    if (threads < 1) {
        std::fprintf(stderr, "usage: verify_fast_scaling [THREADS [RANDOM_PAIRS [INTEGER_SETTINGS]]]\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    const uint64_t exhaustive_cases = exhaustive(threads);
    std::printf("part 1: %" PRIu64 " cases, %d settings, %.1f s\n", exhaustive_cases,
                static_cast<int>(sizeof table / sizeof table[0]), seconds_since(start));
    start = std::chrono::steady_clock::now();
    const uint64_t random_cases = random_pairs(threads, pairs);
    std::printf("part 2: %" PRIu64 " random (settings, input) pairs, %.1f s\n", random_cases, seconds_since(start));
    start = std::chrono::steady_clock::now();
    const uint64_t sweep_cases = integer_sweeps(threads, integer_settings);
    std::printf("part 3: %" PRIu64 " integer cases, every raw value under %" PRIu64 " random settings, %.1f s\n",
                sweep_cases, sweep_cases / 65536, seconds_since(start));
    std::printf("mismatches: %" PRIu64 "\n", mismatches.load());
    return mismatches.load() == 0 ? 0 : 1;
}
