// The integer path of fast_scaling.h against the plain float expression
// (scale_value, round_to_int32, and today's integer cell writing), bit for
// bit: every integer raw value and a large sample of float bit patterns
// under a table of settings, then random settings. Built for ARM, the same
// tests compare against libgcc's software float routines under qemu-arm,
// with a smaller float sample (the integer cells stay exhaustive); the whole
// 2^32 patterns run natively in tools/verify_fast_scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "exchange/image.h"
#include "scaling/fast_scaling.h"
#include "scaling/scaling_arithmetic.h"
#include "commands/scaling_loop.h"
#include "float_bits.h"

using namespace linear;

namespace {

#if defined(__arm__)
constexpr uint32_t pattern_stride = 16411;  // about 262,000 patterns through all 2^32
constexpr int random_patterns = 100000;
constexpr int random_settings = 2000;
#else
constexpr uint32_t pattern_stride = 4099;  // about 1,050,000
constexpr int random_patterns = 200000;
constexpr int random_settings = 20000;
#endif

struct settings {
    float a, b, c, d;
};

// Ranges of every sign and direction; empty ranges (zero, infinite and NaN
// units); huge and tiny spans up to overflow and underflow of the results;
// results that land on .5; In Min with and without fraction bits, and one
// too fine for a 32-bit fixed-point offset; signed zeros.
const settings settings_table[] = {
    {4, 20, 0, 100},
    {0, 4095, 0, 100},
    {0, 2, 0, 1},
    {0, 65534, 0, 32767},
    {2, 3, 0, 16383.5f},
    {-32768, 32767, 0, 1},
    {-32768, 32767, -1000, 1000},
    {0, 1, 0, 3},
    {20, 4, 100, 0},
    {-5, 5, 10, -10},
    {-100, -20, -7.5f, -2.5f},
    {0, 1, 0, 70000},
    {0, 1, 0, 1e9f},
    {0, 0.001f, 0, 1e9f},
    {0, 1e-30f, 0, 1e30f},
    {1e-20f, 2e-20f, 0, 1},
    {0, 1e30f, 0, 1e-30f},
    {-3e38f, 3e38f, -1e-38f, 1e-38f},
    {0, 1, -65536.5f, -65535.5f},
    {1000.25f, 1100, 0.5f, 1.5f},
    {0.1f, 0.7f, -1.3f, 9.9f},
    {12345.678f, 12346, -2.5f, 2.5f},
    {-0.0f, 10, -0.0f, 10},
    {5, 5, 0, 100},
    {5, 5, 100, 0},
    {0, 100, 7, 7},
    {3, 3, 7, 7},
    {3e38f, -3e38f, 0, 1},
};

std::string describe(const settings &s) {
    char text[160];
    std::snprintf(text, sizeof text, "settings %a %a %a %a", s.a, s.b, s.c, s.d);
    return text;
}

// Float inputs: a stride through all patterns; every exponent with edge
// mantissas and both signs; inputs a few places around In Min (cancelling
// offsets, a zero offset) and around the input whose result cancels Out Min;
// random patterns.
std::vector<uint32_t> float_inputs(const settings &s, std::mt19937 &random, uint32_t stride, int randoms) {
    std::vector<uint32_t> p;
    for (uint64_t b = 0; b < (uint64_t{1} << 32); b += stride) p.push_back(static_cast<uint32_t>(b));
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t m : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu, static_cast<uint32_t>(random()) & 0x7FFFFFu})
            for (uint32_t sign : {0u, 0x80000000u}) p.push_back(sign | e << 23 | m);
    const float unit = scaling_unit(s.a, s.b, s.c, s.d);
    const float cancels = s.a - s.c * unit;
    for (float centre : {s.a, cancels, -s.a}) {
        const uint32_t c = bits_of(centre);
        for (uint32_t d = 0; d < 200; ++d) {
            p.push_back(c + d);
            p.push_back(c - d);
            p.push_back((c + d) ^ 0x80000000u);
        }
    }
    for (int i = 0; i < randoms; ++i) p.push_back(static_cast<uint32_t>(random()));
    return p;
}

uint32_t reference_bits(const settings &s, float unit, uint32_t input) {
    return bits_of(scale_value(from_bits(input), s.a, unit, s.c));
}

// What the cycle's plain way writes into bytes 0-1 of an integer cell.
uint16_t todays_int_cell(int raw, const settings &s, float unit) {
    unsigned char cell[4] = {static_cast<unsigned char>((raw >> 8) & 0xFF), static_cast<unsigned char>(raw & 0xFF),
                             0x5A, 0xA5};
    scale_cell_plainly(make_scaled_channel(0, CELL_INTEGER, s.a, unit, s.c), cell);
    return static_cast<uint16_t>(cell[0] << 8 | cell[1]);
}

TEST(FastScaling, EveryIntegerRawValueGivesTheReferenceIntegerAndTodaysCellBytes) {
    for (const settings &s : settings_table) {
        const float unit = scaling_unit(s.a, s.b, s.c, s.d);
        const linear::fast_channel ch = linear::prepare_fast_channel(s.a, unit, s.c);
        for (int raw = -32768; raw <= 32767; ++raw) {
            const int32_t fast = linear::fast_scale_int(ch, raw);
            ASSERT_EQ(fast, round_to_int32(scale_value(static_cast<float>(raw), s.a, unit, s.c)))
                << "raw " << raw << ", " << describe(s);
            unsigned char cell[4] = {0, 0, 0x5A, 0xA5};
            write_int_cell(cell, fast);
            ASSERT_EQ(cell[0] << 8 | cell[1], todays_int_cell(raw, s, unit)) << "raw " << raw << ", " << describe(s);
        }
    }
}

TEST(FastScaling, FloatPatternsGiveTheReferenceBits) {
    std::mt19937 random(20250101);
    for (const settings &s : settings_table) {
        const float unit = scaling_unit(s.a, s.b, s.c, s.d);
        const linear::fast_channel ch = linear::prepare_fast_channel(s.a, unit, s.c);
        for (uint32_t input : float_inputs(s, random, pattern_stride, random_patterns)) {
            ASSERT_EQ(linear::fast_scale_float_bits(ch, input), reference_bits(s, unit, input))
                << std::hex << "input 0x" << input << ", " << describe(s);
        }
    }
}

// Settings of any bit pattern or of everyday magnitudes, each with inputs
// near its own special points.
settings random_setting(std::mt19937 &random) {
    auto value = [&random]() {
        switch (random() % 4) {
        case 0: return from_bits(static_cast<uint32_t>(random()));
        case 1: return static_cast<float>(static_cast<int32_t>(random() % 200001) - 100000);
        case 2: return static_cast<float>(static_cast<int32_t>(random())) / 65536.0f;
        default: return std::ldexp(static_cast<float>(random() % 4096) - 2048.0f, static_cast<int>(random() % 60) - 40);
        }
    };
    return {value(), value(), value(), value()};
}

TEST(FastScaling, RandomSettingsGiveTheReferenceBitsAndIntegers) {
    std::mt19937 random(77);
    for (int i = 0; i < random_settings; ++i) {
        const settings s = random_setting(random);
        const float unit = scaling_unit(s.a, s.b, s.c, s.d);
        const linear::fast_channel ch = linear::prepare_fast_channel(s.a, unit, s.c);
        for (uint32_t input : float_inputs(s, random, 0x40000001u, 100)) {
            ASSERT_EQ(linear::fast_scale_float_bits(ch, input), reference_bits(s, unit, input))
                << std::hex << "input 0x" << input << ", " << describe(s);
        }
        for (int k = 0; k < 64; ++k) {
            const int raw = static_cast<int>(random() % 65536) - 32768;
            ASSERT_EQ(linear::fast_scale_int(ch, raw), round_to_int32(scale_value(static_cast<float>(raw), s.a, unit, s.c)))
                << "raw " << raw << ", " << describe(s);
        }
    }
}

// The proofs above would pass as well if everything went the plain way: the
// inputs of everyday settings must stay on the integer path.
TEST(FastScaling, EverydaySettingsKeepTheirInputsOnTheIntegerPath) {
    struct {
        settings s;
        bool fixed_offset, estimate;
    } cases[] = {{{4, 20, 0, 100}, true, true},
                 {{0, 4095, -10, 100}, true, true},
                 {{-32768, 32767, -1000, 1000}, true, true},
                 {{1000.25f, 1100, 0.5f, 1.5f}, true, true},
                 {{0.1f, 0.7f, -1.3f, 9.9f}, false, false}};
    for (const auto &c : cases) {
        const linear::fast_channel ch = linear::prepare_fast_channel(c.s.a, scaling_unit(c.s.a, c.s.b, c.s.c, c.s.d), c.s.c);
        EXPECT_EQ(ch.fixed_offset, c.fixed_offset) << describe(c.s);
        EXPECT_EQ(ch.approx, c.estimate) << describe(c.s);
        // Magnitudes from 2^-60 to 2^60.
        EXPECT_LE(ch.window_lo, 127u - 60u) << describe(c.s);
        EXPECT_GE(ch.window_lo + ch.window_span, 127u + 60u) << describe(c.s);
    }
    const linear::fast_channel empty = linear::prepare_fast_channel(5, scaling_unit(5, 5, 0, 100), 0);
    EXPECT_GT(127u - empty.window_lo, empty.window_span) << "a zero unit leaves everything to the plain way";
}

}  // namespace
