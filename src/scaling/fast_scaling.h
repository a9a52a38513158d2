// The scaling of one value without floating-point instructions, for
// processors whose float arithmetic is a library routine per operation.
//
// A channel's three operations (offset = input - In Min, q = offset / unit,
// result = q + Out Min) are carried out on integers, each rounded to nearest
// even exactly as single precision rounds it, with the channel's constants
// unpacked once at start: sign, exponent and mantissa of -In Min and Out Min,
// the unit's mantissa and its 32-bit reciprocal. The division takes the
// reciprocal's estimate of the quotient (one UMULL), corrects it by at most
// one with the exact remainder and rounds from that remainder; additions
// align with a sticky bit and normalise with a count of leading zeros.
//
// Every case the integer path does not cover is handed to the plain float
// expression, scale_value() and round_to_int32(): zeros where they matter,
// subnormals, infinities and NaNs (so each target keeps its own NaN bit
// pattern), results that could overflow or underflow, and settings whose
// In Min, unit or Out Min is not a normal number or zero. Which inputs stay
// on the integer path is decided per channel from exponent bounds, so the
// path itself tests one exponent window and nothing else.
#ifndef LINEAR_SCALING_FAST_SCALING_H
#define LINEAR_SCALING_FAST_SCALING_H

#include <cstdint>

namespace linear {

// One channel's constants. Built once by prepare_fast_channel(); never
// changed by the cycle.
struct fast_channel {
    // Biased input exponents e with e - window_lo <= window_span (unsigned)
    // stay on the integer path: inside it no intermediate value can leave
    // the normal range.
    uint32_t window_lo;
    uint32_t window_span;
    bool subtract_in_min;  // In Min is not a zero
    bool add_out_min;      // Out Min is not a zero
    bool fixed_offset;     // integer cells: raw * 2^k - In Min * 2^k is exact in 32 bits

    // -In Min: sign bit, biased exponent, mantissa (24 bits) shifted by the
    // adder's guard bits.
    uint32_t neg_in_min_sign;
    int32_t neg_in_min_exp;
    uint32_t neg_in_min_mant;

    // unit: sign bit, mantissa (24 bits), floor(2^55 / mantissa) kept below
    // 2^32, and 127 - biased exponent, the quotient's exponent offset.
    uint32_t unit_sign;
    uint32_t unit_mant;
    uint32_t unit_recip;
    int32_t quotient_exp;

    // Out Min, as -In Min.
    uint32_t out_min_sign;
    int32_t out_min_exp;
    uint32_t out_min_mant;

    // Integer cells with fixed_offset: In Min * 2^fixed_shift as an integer,
    // and the biased exponent of 2^(31 - fixed_shift).
    int32_t fixed_in_min;
    int32_t fixed_shift;
    int32_t fixed_exp;

    // Integer cells: raw * slope + offset = (result + 0.5) * 2^(32 - shift),
    // close enough that a fraction farther than margin from an integer
    // (frac - margin <= band, in units of 2^-32) fixes the rounded result,
    // for results of at most approx_limit in magnitude.
    bool approx;
    int32_t approx_slope;
    int64_t approx_offset;
    uint32_t approx_shift;
    uint32_t approx_margin;
    uint32_t approx_band;

    // The reference's operands, for the cases handed to the plain expression.
    float in_min_value;
    float unit;
    float out_min_value;
};

// in_min_value, unit and out_min_value as the reference takes them (unit
// from scaling_unit()).
fast_channel prepare_fast_channel(float in_min_value, float unit, float out_min_value);

// The plain expression, for the cases the integer path leaves: the bit
// pattern of scale_value() for a float input given by its bits, and
// round_to_int32(scale_value()) for an integer raw value.
// Out of line and cold: the cycle's inner loops keep only the integer path.
[[gnu::noinline, gnu::cold]] uint32_t plain_scale_float_bits(const fast_channel &c, uint32_t input_bits);
[[gnu::noinline, gnu::cold]] int32_t plain_scale_int(const fast_channel &c, int raw);

namespace fast_detail {

constexpr uint32_t sign_bit = 0x80000000u;
constexpr int mant_bits = 23;                    // stored fraction bits
constexpr uint32_t hidden_bit = 1u << mant_bits;
constexpr int guard_bits = 7;                    // below the mantissa in the adder
constexpr int32_t exp_of_unit_mant = 150;        // 127 + mant_bits: mant * 2^(exp - 150)
constexpr int32_t approx_limit = 1 << 16;        // results of integer cells the estimate serves

// A nonzero normal value: sign bit, biased exponent, mantissa with its
// leading one at bit 23 (or exactly 2^24 after a rounding carry that the
// caller normalises).
struct unpacked {
    uint32_t sign;
    int32_t exp;
    uint32_t mant;
};

inline int leading_zeros(uint32_t x) { return __builtin_clz(x); }

// s holds a magnitude with its leading one at bit 30 and guard_bits below
// the mantissa, bit 0 sticky: rounded to 24 bits, nearest even.
inline void round_guarded(uint32_t s, int32_t e, uint32_t sign, unpacked &v) {
    uint32_t m = (s + ((1u << (guard_bits - 1)) - 1u) + ((s >> guard_bits) & 1u)) >> guard_bits;
    if (m >> (mant_bits + 1)) {
        m >>= 1;
        ++e;
    }
    v = {sign, e, m};
}

// v + k for a nonzero normal constant k (sign bit, exponent, mantissa shifted
// by guard_bits). False when the exact sum is zero, which rounds to +0.
// Bits shifted out of the smaller operand leave a sticky bit: with at least
// two guard bits below the rounding point after normalisation, rounding the
// sum with it gives the rounding of the exact sum. A left shift of more than
// one place only happens for exponents at most one apart, where nothing was
// shifted out.
// The sum of big (exponent e, sign) and small, d places below it, both with
// their leading one at bit 30.
[[gnu::always_inline]] inline bool add_aligned(uint32_t big, uint32_t small, int32_t d, int32_t e, uint32_t sign,
                                               bool subtract, unpacked &v) {
    if (d > 31) d = 31;
    uint32_t aligned = small >> d;
    if ((aligned << d) != small) aligned |= 1u;
    uint32_t s;
    if (!subtract) {
        s = big + aligned;
        if (s & sign_bit) {
            s = (s >> 1) | (s & 1u);
            ++e;
        }
    } else {
        s = big - aligned;
        if (s & sign_bit) {  // only with equal exponents
            s = 0u - s;
            sign ^= sign_bit;
        }
        if (s == 0) return false;
        const int n = leading_zeros(s) - 1;
        s <<= n;
        e -= n;
    }
    round_guarded(s, e, sign, v);
    return true;
}

inline bool add_constant(unpacked &v, uint32_t k_sign, int32_t k_exp, uint32_t k_mant) {
    const bool subtract = v.sign != k_sign;
    const int32_t d = v.exp - k_exp;
    if (d >= 0) return add_aligned(v.mant << guard_bits, k_mant, d, v.exp, v.sign, subtract, v);
    return add_aligned(k_mant, v.mant << guard_bits, -d, k_exp, k_sign, subtract, v);
}

// v / unit. The quotient of the mantissas, normalised to [1, 2), is
// estimated from the reciprocal at most one below the truncated quotient;
// the remainder corrects it and decides the rounding. A rounded quotient
// never reaches 2, so no carry leaves the mantissa.
inline void divide_by_unit(unpacked &v, const fast_channel &c) {
    uint32_t m = v.mant;
    int32_t e = v.exp + c.quotient_exp;
    if (m < c.unit_mant) {
        m <<= 1;
        --e;
    }
    uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(m) * c.unit_recip) >> 32);
    // The remainder is below 2^25, so its low 32 bits are all of it.
    uint32_t r = (m << mant_bits) - q * c.unit_mant;
    if (r >= c.unit_mant) {
        ++q;
        r -= c.unit_mant;
    }
    // Up when 2r > unit, or 2r == unit and q is odd.
    if ((r << 1) + (q & 1u) > c.unit_mant) ++q;
    v = {v.sign ^ c.unit_sign, e, q};
}

inline uint32_t pack(const unpacked &v) {
    return v.sign | (static_cast<uint32_t>(v.exp) << mant_bits | (v.mant & (hidden_bit - 1u)));
}

// The offset divided and Out Min added; false when the result is not on the
// integer path's terms (only a zero offset with a zero Out Min).
inline bool finish(unpacked &v, const fast_channel &c, bool offset_is_zero, bool &result_is_zero) {
    result_is_zero = false;
    if (offset_is_zero) {
        // (+-0 / unit) + Out Min is Out Min exactly when Out Min is not a zero.
        if (!c.add_out_min) return false;
        v = {c.out_min_sign, c.out_min_exp, c.out_min_mant >> guard_bits};
        return true;
    }
    divide_by_unit(v, c);
    if (c.add_out_min && !add_constant(v, c.out_min_sign, c.out_min_exp, c.out_min_mant)) result_is_zero = true;
    return true;
}

}  // namespace fast_detail

// The bit pattern of scale_value() for a float cell's input bits.
inline uint32_t fast_scale_float_bits(const fast_channel &c, uint32_t input_bits) {
    using namespace fast_detail;
    const uint32_t e = (input_bits >> mant_bits) & 0xFFu;
    if (e - c.window_lo > c.window_span) return plain_scale_float_bits(c, input_bits);
    unpacked v{input_bits & sign_bit, static_cast<int32_t>(e), (input_bits & (hidden_bit - 1u)) | hidden_bit};
    bool offset_is_zero = false;
    if (c.subtract_in_min) offset_is_zero = !add_constant(v, c.neg_in_min_sign, c.neg_in_min_exp, c.neg_in_min_mant);
    bool result_is_zero;
    if (!finish(v, c, offset_is_zero, result_is_zero)) return plain_scale_float_bits(c, input_bits);
    if (result_is_zero) return 0;  // +0
    return pack(v);
}

// round_to_int32(scale_value()) for an integer cell's raw value (-32768 to
// 32767), which the cell stores like any other int.
inline int32_t fast_scale_int(const fast_channel &c, int raw) {
    using namespace fast_detail;
    if (c.approx) {
        // The rounded result is the integer part of the real-number value
        // plus 0.5 unless that value lies within the chain's and this
        // product's error of a half: then the exact way below.
        const int64_t y = static_cast<int64_t>(raw) * c.approx_slope + c.approx_offset;
        const uint32_t lo = static_cast<uint32_t>(y), hi = static_cast<uint32_t>(static_cast<uint64_t>(y) >> 32);
        const uint32_t fraction = lo << c.approx_shift;
        const int32_t whole = static_cast<int32_t>(hi << c.approx_shift | lo >> (32 - c.approx_shift));
        if (fraction - c.approx_margin <= c.approx_band &&
            static_cast<uint32_t>(whole + approx_limit) <= 2u * approx_limit)
            return whole;
    }
    unpacked v;
    bool offset_is_zero = false;
    if (c.fixed_offset) {
        // raw - In Min exactly, in units of 2^-fixed_shift, then rounded once.
        const int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(raw) << c.fixed_shift) - c.fixed_in_min;
        if (diff == 0) {
            offset_is_zero = true;
        } else {
            const uint32_t sign = diff < 0 ? sign_bit : 0u;
            const uint32_t magnitude = diff < 0 ? 0u - static_cast<uint32_t>(diff) : static_cast<uint32_t>(diff);
            const int n = leading_zeros(magnitude);
            round_guarded(magnitude << (n - 1), c.fixed_exp - n, sign, v);
        }
    } else {
        if (raw == 0) return plain_scale_int(c, raw);
        const uint32_t magnitude = raw < 0 ? 0u - static_cast<uint32_t>(raw) : static_cast<uint32_t>(raw);
        const int n = leading_zeros(magnitude);
        v = {raw < 0 ? sign_bit : 0u, 158 - n, magnitude << (n - 8)};
        if (static_cast<uint32_t>(v.exp) - c.window_lo > c.window_span) return plain_scale_int(c, raw);
        if (c.subtract_in_min) offset_is_zero = !add_constant(v, c.neg_in_min_sign, c.neg_in_min_exp, c.neg_in_min_mant);
    }
    bool result_is_zero;
    if (!finish(v, c, offset_is_zero, result_is_zero)) return plain_scale_int(c, raw);
    if (result_is_zero) return 0;
    // Half away from zero as single precision does it: |result| + 0.5 rounded
    // to nearest even, then truncated. With k fraction bits (1 <= k <= 24)
    // that is (mant + 2^(k-1)) >> k: where the sum needs a 25th bit, its
    // rounding cannot cross an integer. Below 0.5 only 0.5 - 2^-25 rounds up
    // (its sum is a tie that goes to 1.0). From 2^23 on, the plain way.
    const int32_t k = exp_of_unit_mant - v.exp;
    if (k < 1) return plain_scale_int(c, raw);
    uint32_t magnitude;
    if (k <= mant_bits + 1) {
        magnitude = (v.mant + (1u << (k - 1))) >> k;
    } else {
        magnitude = k == mant_bits + 2 && v.mant == 0xFFFFFFu ? 1u : 0u;
    }
    return v.sign ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
}

}  // namespace linear

#endif
