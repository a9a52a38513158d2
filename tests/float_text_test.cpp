// The number writers against the C library's printf on this target: the
// pages' text must stay byte for byte what printf gave. Values are chosen
// where an integer formatter goes wrong: exact ties, carries into the integer
// part, the ends of the exponent range, subnormals, and the edges of the
// fast path's shifts.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "float_bits.h"
#include "text/float_text.h"

namespace {

using linear::fixed_decimals_max;
using linear::fixed_text_max;
using linear::write_fixed;
using linear::write_int;

// printf's text, with the float converted at run time the way the pages
// convert it (a constant folded by the compiler could carry another NaN sign).
std::string printf_text(float value, int decimals) {
    volatile float runtime = value;
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, double(runtime));
    return text;
}

std::string our_text(float value, int decimals) {
    char text[fixed_text_max + 16];
    std::memset(text, '#', sizeof text);
    char *end = write_fixed(text, value, decimals);
    EXPECT_LE(std::size_t(end - text), fixed_text_max) << "bits " << std::hex << bits_of(value);
    return std::string(text, end);
}

// Compares every value at every listed precision; reports the first few
// differences with the float's bits.
void expect_printf_text(const std::vector<float> &values, const std::vector<int> &precisions) {
    int reported = 0;
    long differences = 0;
    for (float v : values) {
        for (int d : precisions) {
            const std::string want = printf_text(v, d);
            const std::string got = our_text(v, d);
            if (want == got) continue;
            ++differences;
            if (reported++ < 10) {
                char bits[16];
                std::snprintf(bits, sizeof bits, "%08X", unsigned(bits_of(v)));
                ADD_FAILURE() << "bits 0x" << bits << " %." << d << "f: printf \"" << want << "\", ours \"" << got
                              << "\"";
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

const std::vector<int> page_precisions = {3, 6};
const std::vector<int> every_precision = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Adds value and its neighbours up to count steps on each side (same sign).
void add_with_neighbours(std::vector<float> &values, float value, int count) {
    const uint32_t bits = bits_of(value) & 0x7FFFFFFF;
    for (int step = -count; step <= count; ++step) {
        const int64_t b = int64_t(bits) + step;
        if (b < 0 || b > 0x7F7FFFFF) continue;
        values.push_back(from_bits(uint32_t(b)));
        values.push_back(-from_bits(uint32_t(b)));
    }
}

TEST(FloatText, EdgeValuesAreWrittenAsPrintfWritesThem) {
    struct named {
        const char *what;
        float value;
    };
    const named cases[] = {
        {"zero", 0.0f},
        {"negative zero", -0.0f},
        {"smallest subnormal", std::numeric_limits<float>::denorm_min()},
        {"largest subnormal", from_bits(0x007FFFFF)},
        {"smallest normal", FLT_MIN},
        {"largest float", FLT_MAX},
        {"1e38", 1e38f},
        {"-1e38", -1e38f},
        {"one", 1.0f},
        {"just below one", from_bits(0x3F7FFFFF)},
        {"2^24, first integer-only float", 16777216.0f},
        {"2^24 - 1, last float with a fraction bit", 16777215.0f},
        {"2^32", 4294967296.0f},
        {"2^32 - 256, last float below 2^32", from_bits(0x4F7FFFFF)},
        {"2^64", 18446744073709551616.0f},
        {"0.1", 0.1f},
        {"-1.5", -1.5f},
        {"13.3", 13.3f},
        {"58.125004", from_bits(0x42688001)},
        {"0.9999995 rounds up into the integer", 0.9999995f},
        {"999.9995", 999.9995f},
        {"-0.0000004 prints a negative zero", -0.0000004f},
        {"5e-7", 5e-7f},
        {"2^-54", std::ldexp(1.0f, -54)},
        {"2^-55", std::ldexp(1.0f, -55)},
        {"3 * 2^-56", 3 * std::ldexp(1.0f, -56)},
    };
    for (const named &c : cases) {
        SCOPED_TRACE(c.what);
        expect_printf_text({c.value, -c.value}, every_precision);
    }
}

// Values whose decimals end in an exact half: odd multiples of 2^-(d+1).
TEST(FloatText, ExactTiesGoToTheEvenDigit) {
    struct tie {
        float value;
        int decimals;
        const char *text;
    };
    const tie cases[] = {
        {0.5f, 0, "0"},          {1.5f, 0, "2"},         {2.5f, 0, "2"},
        {-2.5f, 0, "-2"},        {0.0625f, 3, "0.062"},  {0.1875f, 3, "0.188"},
        {-0.0625f, 3, "-0.062"}, {0.0078125f, 6, "0.007812"}, {0.0234375f, 6, "0.023438"},
        {9.5f, 0, "10"},         {99.5f, 0, "100"},      {0.75f, 1, "0.8"},
        {0.9375f, 3, "0.938"},   {8388607.5f, 0, "8388608"}, {8388606.5f, 0, "8388606"},
    };
    for (const tie &c : cases) {
        EXPECT_EQ(our_text(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
        EXPECT_EQ(printf_text(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
    }
    std::vector<float> ties;
    for (int d = 0; d <= fixed_decimals_max; ++d)
        for (uint32_t odd = 1; odd < 4000; odd += 2) ties.push_back(std::ldexp(float(odd), -(d + 1)));
    expect_printf_text(ties, every_precision);
}

TEST(FloatText, EveryPowerOfTwoAndItsNeighboursAreWrittenAsPrintfWritesThem) {
    std::vector<float> values;
    for (int e = -149; e <= 127; ++e) add_with_neighbours(values, std::ldexp(1.0f, e), 2);
    expect_printf_text(values, every_precision);
}

TEST(FloatText, ValuesNearPowersOfTenAreWrittenAsPrintfWritesThem) {
    std::vector<float> values;
    for (int k = -45; k <= 38; ++k) add_with_neighbours(values, std::pow(10.0f, float(k)), 3);
    expect_printf_text(values, every_precision);
}

// Around the points where the last printed digit changes: (n + 1/2) units of
// the last decimal, for the pages' three and six decimals.
TEST(FloatText, ValuesNearHalfStepsOfTheLastDigitAreWrittenAsPrintfWritesThem) {
    std::vector<float> values;
    for (int n = 0; n < 3000; ++n) {
        add_with_neighbours(values, float((n + 0.5) * 1e-6), 2);
        add_with_neighbours(values, float((n + 0.5) * 1e-3), 2);
        add_with_neighbours(values, float(n * 997 + 0.5005), 1);
    }
    expect_printf_text(values, page_precisions);
}

TEST(FloatText, InfinitiesAndNansAreWrittenAsPrintfWritesThem) {
    EXPECT_EQ(our_text(std::numeric_limits<float>::infinity(), 6), "inf");
    EXPECT_EQ(our_text(-std::numeric_limits<float>::infinity(), 3), "-inf");
    EXPECT_EQ(our_text(from_bits(0x7FC00000), 6), "nan");
    EXPECT_EQ(our_text(from_bits(0xFFC00000), 6), "-nan");
    // Quiet and signalling NaNs with payloads, both signs, against printf.
    const uint32_t nans[] = {0x7FC00000, 0xFFC00000, 0x7F800001, 0xFF800001, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FA00000};
    std::vector<float> values;
    for (uint32_t bits : nans) values.push_back(from_bits(bits));
    values.push_back(std::numeric_limits<float>::infinity());
    values.push_back(-std::numeric_limits<float>::infinity());
    expect_printf_text(values, every_precision);
}

TEST(FloatText, RandomBitPatternsAreWrittenAsPrintfWritesThem) {
    // A fixed xorshift sequence: the same values on every run and target.
    uint32_t state = 0x2545F491;
    std::vector<float> values;
    for (int i = 0; i < 100000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        values.push_back(from_bits(state));
    }
    expect_printf_text(values, every_precision);
}

TEST(FloatText, LongestTextsFit) {
    char text[fixed_text_max];
    EXPECT_EQ(std::size_t(write_fixed(text, -FLT_MAX, fixed_decimals_max) - text), fixed_text_max);
    char digits[linear::int_text_max];
    EXPECT_EQ(std::size_t(write_int(digits, INT_MIN) - digits), linear::int_text_max);
}

TEST(IntText, EveryValueIsWrittenAsPrintfWritesIt) {
    std::vector<int> values = {0, 1, -1, 9, 10, -10, 151, 760, INT_MAX, INT_MIN, INT_MIN + 1, -25536, 65535};
    for (int p = 1; p <= 1000000000; p *= 10) {
        values.push_back(p - 1);
        values.push_back(p);
        values.push_back(-p);
        if (p == 1000000000) break;
    }
    uint32_t state = 0x9E3779B9;
    for (int i = 0; i < 10000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        values.push_back(int(state));
    }
    for (int v : values) {
        char want[16];
        std::snprintf(want, sizeof want, "%d", v);
        char got[linear::int_text_max];
        EXPECT_EQ(std::string(got, write_int(got, v)), want);
    }
}

}  // namespace
