// The integer scaling path against the plain expression on settings and raw
// values from the input: In Min, In Max, Out Min, Out Max and a float cell's
// input (five bit patterns, most significant byte first), then an integer
// cell's raw value (two bytes). The float result must have the plain bits,
// the integer one the plain rounded value.
#include <cstdint>
#include <cstring>

#include "scaling/fast_scaling.h"
#include "scaling/scaling_arithmetic.h"
#include "fuzz_support.h"
#include "float_bits.h"

using namespace linear;

namespace {

uint32_t be32(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t in[22] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    const float in_min = from_bits(be32(in)), in_max = from_bits(be32(in + 4));
    const float out_min = from_bits(be32(in + 8)), out_max = from_bits(be32(in + 12));
    const uint32_t input = be32(in + 16);
    const int raw = static_cast<int16_t>(static_cast<uint16_t>(in[20] << 8 | in[21]));

    const float unit = scaling_unit(in_min, in_max, out_min, out_max);
    const fast_channel ch = prepare_fast_channel(in_min, unit, out_min);
    FUZZ_CHECK(fast_scale_float_bits(ch, input) == bits_of(scale_value(from_bits(input), in_min, unit, out_min)));
    FUZZ_CHECK(fast_scale_int(ch, raw) == round_to_int32(scale_value(static_cast<float>(raw), in_min, unit, out_min)));
    return 0;
}
