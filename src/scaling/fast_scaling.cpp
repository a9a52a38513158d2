// A channel's constants for the integer path of fast_scaling.h, and the
// plain expression for the cases that path hands over.
#include "scaling/fast_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scaling/scaling_arithmetic.h"

namespace linear {

namespace {

using namespace fast_detail;

constexpr int32_t exp_max_normal = 254;
constexpr int32_t exp_min_normal = 1;
// An empty window: every input exponent minus this is beyond any span.
constexpr uint32_t window_none = 256;

enum value_class { VALUE_ZERO, VALUE_NORMAL, VALUE_OTHER };

uint32_t bits_of(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float from_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

value_class classify(uint32_t bits) {
    const uint32_t e = (bits >> mant_bits) & 0xFFu;
    if (e == 0) return (bits & ~sign_bit) == 0 ? VALUE_ZERO : VALUE_OTHER;
    return e == 0xFFu ? VALUE_OTHER : VALUE_NORMAL;
}

int32_t exp_of(uint32_t bits) { return static_cast<int32_t>((bits >> mant_bits) & 0xFFu); }
uint32_t mant_of(uint32_t bits) { return (bits & (hidden_bit - 1u)) | hidden_bit; }

// Exponent bounds of the chain after the offset. An offset with biased
// exponent in [lo, hi] (rounding carries included) gives a quotient in
// [lo - eu + 126, hi - eu + 127] (its rounding never carries). A nonzero sum
// of two normal values is a multiple of the smaller one's last place, so at
// least 23 below the smaller exponent, and below twice the larger one, which
// its rounding may reach (+2). One more place of margin at the bottom.
struct chain {
    int32_t unit_exp;
    bool add_out_min;
    int32_t out_min_exp;

    bool lower_ok(int32_t offset_lo) const {
        if (offset_lo < exp_min_normal) return false;
        const int32_t q_lo = offset_lo - unit_exp + 126;
        if (q_lo < exp_min_normal) return false;
        const int32_t r_lo = add_out_min ? std::min(q_lo, out_min_exp) - 24 : q_lo;
        return r_lo >= exp_min_normal;
    }
    bool upper_ok(int32_t offset_hi) const {
        if (offset_hi > exp_max_normal) return false;
        const int32_t q_hi = offset_hi - unit_exp + 127;
        if (q_hi > exp_max_normal) return false;
        const int32_t r_hi = add_out_min ? std::max(q_hi, out_min_exp) + 2 : q_hi;
        return r_hi <= exp_max_normal;
    }
};

// The integer cells' estimate (fast_channel::approx). With fixed_offset no
// value of the chain leaves the normal range for any raw value, so each of
// its three roundings is within 2^-24 of its exact value, relative to it,
// and the chain's result lies within (3.0000003 |P| + |Out Min|) 2^-24 of
// the real value P + Out Min, P = (raw - In Min) / unit. The product's own
// error: half a unit of the slope per raw unit, half a unit of the offset,
// and what double precision adds to both. The margin adds 2^-23, which keeps
// the results near 0.5 - 2^-25 (whose rounding differs) on the exact way.
void prepare_estimate(fast_channel &c, float in_min_value, float unit, float out_min_value) {
    const double slope = 1.0 / static_cast<double>(unit);
    const double abs_slope = std::fabs(slope), abs_a = std::fabs(in_min_value), abs_c = std::fabs(out_min_value);
    constexpr double raw_max = 32768.0;
    constexpr int max_shift = 12;  // beyond, the slope's last unit costs too much
    int shift = 1;
    while (shift <= max_shift && std::ldexp(abs_slope, 32 - shift) >= 2147483000.0) ++shift;
    if (shift > max_shift) return;
    const int point = 32 - shift;
    const double offset = static_cast<double>(out_min_value) - static_cast<double>(in_min_value) * slope + 0.5;
    // The whole part must stay a 32-bit integer for every raw value.
    if (std::fabs(offset) + raw_max * abs_slope >= std::ldexp(1.0, 30)) return;
    const double p_max = std::max(std::fabs(32767.0 - in_min_value), std::fabs(-32768.0 - in_min_value)) * abs_slope;
    const double p_bound = std::min(p_max, approx_limit + 2.0 + abs_c);
    const double chain_error = (3.0000003 * p_bound + abs_c) * 0x1p-24;
    const double product_error = (raw_max * (0.5 + std::ldexp(abs_slope, point) * 0x1p-52) + 1.0 +
                                  (abs_a * abs_slope + abs_c + 1.0) * std::ldexp(1.0, point - 50)) *
                                 std::ldexp(1.0, -point);
    const double error = (chain_error + product_error) * (1.0 + 1e-6) + 0x1p-23;
    if (error >= 0.25) return;
    c.approx = true;
    c.approx_slope = static_cast<int32_t>(std::llround(std::ldexp(slope, point)));
    c.approx_offset = std::llround(std::ldexp(offset, point));
    c.approx_shift = static_cast<uint32_t>(shift);
    c.approx_margin = static_cast<uint32_t>(std::ceil(std::ldexp(error, 32)));
    c.approx_band = 0u - 2u * c.approx_margin;  // 2^32 - 2 margin
}

}  // namespace

fast_channel prepare_fast_channel(float in_min_value, float unit, float out_min_value) {
    fast_channel c{};
    c.in_min_value = in_min_value;
    c.unit = unit;
    c.out_min_value = out_min_value;
    c.window_lo = window_none;
    c.window_span = 0;

    const uint32_t a = bits_of(in_min_value), u = bits_of(unit), o = bits_of(out_min_value);
    const value_class a_class = classify(a), o_class = classify(o);
    if (classify(u) != VALUE_NORMAL || a_class == VALUE_OTHER || o_class == VALUE_OTHER) return c;

    c.subtract_in_min = a_class == VALUE_NORMAL;
    c.add_out_min = o_class == VALUE_NORMAL;
    if (c.subtract_in_min) {
        c.neg_in_min_sign = (a & sign_bit) ^ sign_bit;
        c.neg_in_min_exp = exp_of(a);
        c.neg_in_min_mant = mant_of(a) << guard_bits;
    }
    c.unit_sign = u & sign_bit;
    c.unit_mant = mant_of(u);
    c.unit_recip = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{1} << 55) / c.unit_mant, UINT32_MAX));
    c.quotient_exp = 127 - exp_of(u);
    if (c.add_out_min) {
        c.out_min_sign = o & sign_bit;
        c.out_min_exp = exp_of(o);
        c.out_min_mant = mant_of(o) << guard_bits;
    }

    const chain ch{exp_of(u), c.add_out_min, c.out_min_exp};

    // Float inputs: the widest exponent window whose offsets stay in bounds.
    int32_t lo = exp_min_normal, hi = exp_max_normal;
    const auto offset_lo = [&](int32_t e) { return c.subtract_in_min ? std::min(e, c.neg_in_min_exp) - 24 : e; };
    const auto offset_hi = [&](int32_t e) { return c.subtract_in_min ? std::max(e, c.neg_in_min_exp) + 2 : e; };
    while (lo <= exp_max_normal && !ch.lower_ok(offset_lo(lo))) ++lo;
    while (hi >= exp_min_normal && !ch.upper_ok(offset_hi(hi))) --hi;
    if (lo <= hi) {
        c.window_lo = static_cast<uint32_t>(lo);
        c.window_span = static_cast<uint32_t>(hi - lo);
    }

    // Integer raw values: In Min as a multiple of 2^-k small enough that
    // raw * 2^k - In Min * 2^k stays below 2^31 for every 16-bit raw.
    int32_t shift = 0, fixed = 0;
    bool representable = true;
    if (c.subtract_in_min) {
        const uint32_t m = mant_of(a);
        const int trailing = __builtin_ctz(m);
        const int32_t lsb_exp = exp_of(a) - exp_of_unit_mant + trailing;  // In Min = odd * 2^lsb_exp
        const uint32_t odd = m >> trailing;
        if (lsb_exp >= 0) {
            representable = exp_of(a) - 127 < 30;  // |In Min| < 2^30
            if (representable) fixed = static_cast<int32_t>(odd << lsb_exp);
        } else {
            shift = -lsb_exp;
            representable = shift <= 14;  // |raw| * 2^k <= 2^29
            fixed = static_cast<int32_t>(odd);
        }
        if (a & sign_bit) fixed = -fixed;
    }
    // |raw * 2^k - In Min * 2^k| is in [1, 2^31): exponents 127 - k to 158 - k.
    if (representable && ch.lower_ok(127 - shift) && ch.upper_ok(158 - shift)) {
        c.fixed_offset = true;
        c.fixed_in_min = fixed;
        c.fixed_shift = shift;
        c.fixed_exp = 158 - shift;
        prepare_estimate(c, in_min_value, unit, out_min_value);
    }
    return c;
}

uint32_t plain_scale_float_bits(const fast_channel &c, uint32_t input_bits) {
    return bits_of(scale_value(from_bits(input_bits), c.in_min_value, c.unit, c.out_min_value));
}

int32_t plain_scale_int(const fast_channel &c, int raw) {
    return round_to_int32(scale_value(static_cast<float>(raw), c.in_min_value, c.unit, c.out_min_value));
}

}  // namespace linear
