// The scaling of one value, in plain IEEE single precision: subtraction,
// division, addition, each the operation written and in this order.
//
// The two-division form, not Out Min + (input - In Min) * k: the logger's
// established results are those of this form to the last place (13.3 on
// 4..20 -> 0..100 gives 58.125004, where the multiplied form gives 58.125),
// and a multiply could also be fused with the add on some targets. Inline:
// the scaling cycle runs them for every scaled channel every 2 ms.
#ifndef LINEAR_SCALING_SCALING_ARITHMETIC_H
#define LINEAR_SCALING_SCALING_ARITHMETIC_H

#include <cmath>
#include <cstdint>

namespace linear {

// unit = (B - A) / (D - C), single precision, in this order.
inline float scaling_unit(float in_min_value, float in_max_value, float out_min_value, float out_max_value) {
    const float in_span = in_max_value - in_min_value;
    const float out_span = out_max_value - out_min_value;
    return in_span / out_span;
}

// result = (input - A) / unit + C, single precision, in this order.
inline float scale_value(float input, float in_min_value, float unit, float out_min_value) {
    const float offset = input - in_min_value;
    const float scaled_offset = offset / unit;
    return scaled_offset + out_min_value;
}

// result +/- 0.5 by the sign bit. It differs from "result >= 0" only for
// -0.0 and NaNs, which give 0 either way, and needs no float comparison (a
// library call on a processor without floating-point hardware).
inline float round_half_away(float result) { return std::signbit(result) ? result - 0.5f : result + 0.5f; }

constexpr float int32_limit = 2147483648.0f;  // 2^31, exact in single precision

// Rounds half away from zero in single precision, then converts toward zero
// to 32 bits: NaN gives 0, values beyond the range give the nearer limit.
// Written out because a float-to-int conversion of a NaN or of a value
// outside the int range is undefined behaviour in C++.
inline int32_t round_to_int32(float result) {
    const float rounded = round_half_away(result);
    if (std::fabs(rounded) < int32_limit) return static_cast<int32_t>(rounded);
    if (rounded != rounded) return 0;
    return rounded > 0.0f ? INT32_MAX : INT32_MIN;
}

}  // namespace linear

#endif
