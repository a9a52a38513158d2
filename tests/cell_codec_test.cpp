// The cell codecs and the scaling of one cell, as the cycle runs them: the
// codecs against the byte helpers, the scaling against each operation's
// exact result rounded once to single precision. Every integer cell value,
// and millions of float bit patterns (NaNs, infinities, denormals and signed
// zeros included).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "exchange/byte_functions.h"
#include "exchange/image.h"
#include "scaling/scaling_arithmetic.h"
#include "commands/scaling_loop.h"
#include "float_bits.h"

namespace {

using namespace linear;

// Bit patterns: a stride through all 2^32 patterns, every special class
// around its edges, and random ones.
std::vector<uint32_t> float_patterns() {
    std::vector<uint32_t> p;
    for (uint64_t b = 0; b < (uint64_t{1} << 32); b += 4099) p.push_back(static_cast<uint32_t>(b));
    const uint32_t edges[] = {0x00000000, 0x00000001, 0x007FFFFF, 0x00800000, 0x3F800000, 0x4154CCCD,
                              0x477FFF00, 0x47800000, 0x4EFFFFFF, 0x4F000000, 0x7F7FFFFF, 0x7F800000,
                              0x7F800001, 0x7FC00000, 0x7FFFFFFF};
    for (uint32_t e : edges) {
        for (uint32_t d = 0; d < 64; ++d) {
            p.push_back(e + d);
            p.push_back(e - d);
            p.push_back((e + d) | 0x80000000u);
            p.push_back((e - d) | 0x80000000u);
        }
    }
    std::mt19937 random(20240611);
    for (int i = 0; i < 1000000; ++i) p.push_back(static_cast<uint32_t>(random()));
    return p;
}

// Reference codecs: the byte helpers in the cell's byte order.
float plain_read_float(const unsigned char *c) { return bytes_to_float(c[2], c[3], c[0], c[1]); }

void plain_write_float(unsigned char *c, float value) {
    unsigned char b[4];
    float_to_bytes(b, value);
    c[0] = b[1];
    c[1] = b[0];
    c[2] = b[3];
    c[3] = b[2];
}

void plain_write_int(unsigned char *c, int value) {
    c[0] = signed_integer_to_byte_h(value);
    c[1] = signed_integer_to_byte_l(value);
}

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

TEST(FloatCellCodec, SameBitsAsTheByteHelpersForEveryPatternClass) {
    for (uint32_t bits : float_patterns()) {
        const float value = from_bits(bits);
        unsigned char fast[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        unsigned char plain[4] = {0x11, 0x11, 0x11, 0x11};
        write_float_cell(fast, value);
        plain_write_float(plain, value);
        ASSERT_EQ(std::memcmp(fast, plain, 4), 0) << std::hex << bits;
        ASSERT_EQ(bits_of(read_float_cell(plain)), bits_of(plain_read_float(plain))) << std::hex << bits;
        ASSERT_EQ(bits_of(read_float_cell(plain)), bits) << std::hex << bits;
    }
}

TEST(IntegerCellCodec, EveryCellValueAndWideValuesGiveTheHelpersBytes) {
    for (int h = 0; h < 256; ++h) {
        for (int l = 0; l < 256; ++l) {
            const unsigned char cell[4] = {static_cast<unsigned char>(h), static_cast<unsigned char>(l), 0xAB, 0xCD};
            ASSERT_EQ(read_int_cell(cell), bytes_to_signed_integer(cell[0], cell[1])) << h << ' ' << l;
        }
    }
    std::vector<int> values;
    for (int v = -300000; v <= 300000; ++v) values.push_back(v);
    for (int v : {INT32_MIN, INT32_MIN + 1, INT32_MIN + 255, INT32_MIN + 256, INT32_MIN + 65535, INT32_MIN + 65536,
                  INT32_MAX, INT32_MAX - 1, INT32_MAX - 255, INT32_MAX - 65536})
        values.push_back(v);
    std::mt19937 random(7);
    for (int i = 0; i < 1000000; ++i) values.push_back(static_cast<int>(static_cast<uint32_t>(random())));
    for (int v : values) {
        unsigned char fast[4] = {0x12, 0x34, 0xAB, 0xCD};
        unsigned char plain[4] = {0x12, 0x34, 0xAB, 0xCD};
        write_int_cell(fast, v);
        plain_write_int(plain, v);
        ASSERT_EQ(std::memcmp(fast, plain, 4), 0) << v;
    }
}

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

}  // namespace
