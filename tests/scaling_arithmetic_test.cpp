// The scaling of one value and of one cell, as the cycle runs it: against
// each operation's exact result rounded once to single precision, for every
// integer raw value and millions of float bit patterns (NaNs, infinities,
// denormals and signed zeros included); the rounding to an integer and the
// division form of the unit on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "exchange/byte_functions.h"
#include "exchange/image.h"
#include "scaling/scaling_arithmetic.h"
#include "commands/scaling_loop.h"
#include "float_bits.h"
#include "reference_cells.h"

namespace {

using namespace linear;
using namespace reference;

// 13.3 and its scaling onto 0..100 from 4..20 by the division form.
constexpr uint32_t f_13_3 = 0x4154CCCD, f_58_125004 = 0x42688001;

// One single-precision operation as IEEE defines it, the exact result
// rounded to the nearest float, computed apart from the float arithmetic
// under test: in double precision, then rounded to float. A double holds
// more than twice a float's precision, so this double rounding gives the
// float's bits for every sum, difference and quotient of two floats.
float single_sub(float x, float y) { return static_cast<float>(static_cast<double>(x) - static_cast<double>(y)); }
float single_add(float x, float y) { return static_cast<float>(static_cast<double>(x) + static_cast<double>(y)); }
float single_div(float x, float y) { return static_cast<float>(static_cast<double>(x) / static_cast<double>(y)); }

// The scaling of one cell as the loop's rule states it: unit (In Max - In
// Min) / (Out Max - Out Min), result (input - In Min) / unit + Out Min, each
// operation rounded on its own; the integer rule rounds half away from zero
// by a comparison against 0.
void plain_scale(unsigned char *c, bool float_cell, float a, float b, float oc, float od) {
    const float unit = single_div(single_sub(b, a), single_sub(od, oc));
    const float input = float_cell ? plain_read_float(c) : static_cast<float>(bytes_to_signed_integer(c[0], c[1]));
    const float result = single_add(single_div(single_sub(input, a), unit), oc);
    if (float_cell) {
        plain_write_float(c, result);
        return;
    }
    float rounded;
    if (result >= 0.0f) {
        rounded = single_add(result, 0.5f);
    } else {
        rounded = single_sub(result, 0.5f);
    }
    int32_t value;
    if (rounded != rounded) {
        value = 0;
    } else if (rounded >= 2147483648.0f) {
        value = INT32_MAX;
    } else if (rounded < -2147483648.0f) {
        value = INT32_MIN;
    } else {
        value = static_cast<int32_t>(rounded);
    }
    plain_write_int(c, value);
}

scaled_channel channel_of(cell_form form, float a, float b, float c, float d) {
    return make_scaled_channel(0, form, a, scaling_unit(a, b, c, d), c);
}

struct settings {
    float a, b, c, d;
};

// Ordinary ranges, inverted ones, ranges whose results leave 16 bits and
// 32 bits, and the empty ranges that give infinities and NaNs.
const settings scaling_cases[] = {
    {4, 20, 0, 100},      {0, 4095, 0, 100},  {0, 2, 0, 1},         {-32768, 32767, 0, 1},
    {0, 1, 0, 3},         {0, 1, 0, -3},      {20, 4, 100, 0},      {0, 1, 0, 70000},
    {0, 1, 0, 1e6f},      {0, 1, 0, 1e9f},    {0, 0.001f, 0, 1e9f}, {0, 1, -65536.5f, -65535.5f},
    {5, 5, 0, 100},       {5, 5, 100, 0},     {0, 100, 7, 7},       {3, 3, 7, 7},
    {0.1f, 0.7f, -1.3f, 9.9f},
};

TEST(ScaleCell, EveryIntegerRawValueGivesThePlainRulesBytes) {
    for (const settings &s : scaling_cases) {
        for (int raw = -32768; raw <= 32767; ++raw) {
            unsigned char fast[4], plain[4];
            fast[0] = plain[0] = static_cast<unsigned char>((raw >> 8) & 0xFF);
            fast[1] = plain[1] = static_cast<unsigned char>(raw & 0xFF);
            fast[2] = plain[2] = 0x5A;
            fast[3] = plain[3] = 0xA5;
            scale_cell(channel_of(CELL_INTEGER, s.a, s.b, s.c, s.d), fast);
            plain_scale(plain, false, s.a, s.b, s.c, s.d);
            ASSERT_EQ(std::memcmp(fast, plain, 4), 0) << raw << " on " << s.a << ' ' << s.b << ' ' << s.c << ' ' << s.d;
        }
    }
}

TEST(ScaleCell, FloatBitPatternsGiveThePlainRulesBits) {
    const std::vector<uint32_t> patterns = float_patterns();
    const settings float_cases[] = {{4, 20, 0, 100}, {20, 4, 100, 0}, {5, 5, 0, 100}, {3, 3, 7, 7},
                                    {0.1f, 0.7f, -1.3f, 9.9f}};
    for (const settings &s : float_cases) {
        for (uint32_t bits : patterns) {
            unsigned char fast[4], plain[4];
            plain_write_float(fast, from_bits(bits));
            std::memcpy(plain, fast, 4);
            scale_cell(channel_of(CELL_FLOAT, s.a, s.b, s.c, s.d), fast);
            plain_scale(plain, true, s.a, s.b, s.c, s.d);
            ASSERT_EQ(std::memcmp(fast, plain, 4), 0) << std::hex << bits << std::dec << " on " << s.a << ' ' << s.b;
        }
    }
}

// The arithmetic of one cell, on values the black-box table cannot tell apart
// in a cell (NaN and the negative limit both publish 00 00).
TEST(RoundToInt32, RoundsHalfAwayFromZeroInSinglePrecisionAndSaturates) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct { float result; int32_t want; } cases[] = {
        {2.5f, 3}, {-2.5f, -3}, {2.4999998f, 2}, {0.49999997f, 1 /* 0.49999997 + 0.5 rounds to 1.0 */},
        {-0.0f, 0}, {50.01221f, 50}, {40000.0f, 40000}, {nan, 0}, {-nan, 0}, {inf, INT32_MAX}, {-inf, INT32_MIN},
        {2147483520.0f, 2147483520}, {2147483648.0f, INT32_MAX}, {-2147483648.0f, INT32_MIN},
        {-2147483904.0f, INT32_MIN}, {1e10f, INT32_MAX}, {-1e10f, INT32_MIN}};
    for (auto c : cases) EXPECT_EQ(round_to_int32(c.result), c.want) << c.result;
}

TEST(ScaleValue, DivisionFormGivesTheLoggersLastPlace) {
    const float unit = scaling_unit(4, 20, 0, 100);
    EXPECT_EQ(unit, 0.1599999964237213f);
    EXPECT_EQ(bits_of(scale_value(from_bits(f_13_3), 4, unit, 0)), f_58_125004);
    EXPECT_EQ(scale_value(2048, 0, scaling_unit(0, 4095, 0, 100), 0), 50.01221f);
}

}  // namespace
