// A finite float is m * 2^e with an integer m below 2^24. Below 2^24 in
// magnitude (e < 0) the integer part is m >> -e and the fraction f = m mod
// 2^-e; its decimals are f * 10^d / 2^-e, where f * 10^d stays below 2^54,
// so one 64-bit product, a shift and the exact remainder give the rounded
// decimals. At 2^24 and above (e >= 0) the float is an integer, m << e, at
// most 128 bits, written in base 10^9 from four 32-bit limbs.
#include "text/float_text.h"

#include <cstdint>
#include <cstring>

namespace linear {

namespace {

constexpr uint32_t power_of_ten[fixed_decimals_max + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
};

// With a fraction f < 2^24 and at most 10^9 for the decimals, f * 10^d is
// below 2^54: from a shift of 55 on it is below half a unit of the last
// place and rounds to zero.
constexpr int zero_fraction_shift = 55;

char *write_text(char *out, const char *text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

char *write_uint32(char *out, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// Exactly count digits, leading zeros included.
char *write_padded(char *out, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + count;
}

// m << e for e >= 0, in decimal.
char *write_wide_integer(char *out, uint32_t m, int e) {
    constexpr uint32_t chunk = 1000000000;  // nine digits
    constexpr int chunk_digits = 9;
    uint32_t limb[4] = {0, 0, 0, 0};  // least significant first
    const int word = e / 32;
    const int bit = e % 32;
    limb[word] = m << bit;
    if (bit != 0 && word + 1 < 4) limb[word + 1] = m >> (32 - bit);

    uint32_t chunks[5];  // 2^128 < 10^45
    int count = 0;
    int top = 3;
    while (top > 0 && limb[top] == 0) --top;
    while (top > 0 || limb[0] >= chunk) {
        uint64_t rest = 0;
        for (int i = top; i >= 0; --i) {
            const uint64_t part = (rest << 32) | limb[i];
            limb[i] = uint32_t(part / chunk);
            rest = part % chunk;
        }
        chunks[count++] = uint32_t(rest);
        while (top > 0 && limb[top] == 0) --top;
    }
    out = write_uint32(out, limb[0]);
    while (count > 0) out = write_padded(out, chunks[--count], chunk_digits);
    return out;
}

}  // namespace

char *write_fixed(char *out, float value, int decimals) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int exponent_field = int((bits >> 23) & 0xFF);
    const uint32_t fraction_field = bits & 0x7FFFFF;

    if (exponent_field == 0xFF) {
        // Both targets' conversions to double keep a NaN's sign bit, and the
        // C library prints "-nan" for a set one.
        if (fraction_field != 0) return write_text(out, negative ? "-nan" : "nan");
        return write_text(out, negative ? "-inf" : "inf");
    }
    if (negative) *out++ = '-';

    uint32_t m;
    int e;
    if (exponent_field == 0) {
        m = fraction_field;  // zero or subnormal
        e = -149;
    } else {
        m = fraction_field | 0x800000;
        e = exponent_field - 150;
    }

    if (e >= 0) {
        out = e <= 8 ? write_uint32(out, m << e) : write_wide_integer(out, m, e);
        if (decimals > 0) {
            *out++ = '.';
            std::memset(out, '0', std::size_t(decimals));
            out += decimals;
        }
        return out;
    }

    const int k = -e;
    uint32_t integer = k < 24 ? m >> k : 0;
    const uint32_t fraction = k < 24 ? m & ((uint32_t(1) << k) - 1) : m;
    const uint32_t scale = power_of_ten[decimals];
    uint32_t decimal_digits = 0;
    if (k < zero_fraction_shift) {
        const uint64_t scaled = uint64_t(fraction) * scale;
        const uint64_t rest = scaled & ((uint64_t(1) << k) - 1);
        const uint64_t half = uint64_t(1) << (k - 1);
        decimal_digits = uint32_t(scaled >> k);
        // Ties go to the even last printed digit, as the C library rounds in
        // the default rounding mode.
        const uint32_t last_digit = decimals > 0 ? decimal_digits : integer;
        if (rest > half || (rest == half && (last_digit & 1) != 0)) {
            if (++decimal_digits == scale) {
                decimal_digits = 0;
                ++integer;
            }
        }
    }
    out = write_uint32(out, integer);
    if (decimals > 0) {
        *out++ = '.';
        out = write_padded(out, decimal_digits, decimals);
    }
    return out;
}

char *write_int(char *out, int value) {
    uint32_t magnitude = uint32_t(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    return write_uint32(out, magnitude);
}

}  // namespace linear
