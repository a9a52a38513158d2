// The raw image the logger writes into the T segment, with any scaling
// settings: one cycle's two passes over the working image. Every channel is
// configured to be scaled (slots in use, analog satellites with enabled
// channels, each satellite's value form taken from the input), so every cell
// sees fuzzed bits and fuzzed ranges: NaNs, infinities, zero spans, results
// far outside the 16-bit and 32-bit ranges. Bytes that are not a scaled
// value must pass through; scaled cells must hold the two-division result.
#include <cmath>
#include <cstring>

#include "exchange/byte_functions.h"
#include "exchange/image.h"
#include "fuzz_support.h"
#include "commands/scaling_loop.h"
#include "settings/settings_file.h"
#include "float_bits.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

using namespace linear;

constexpr int control_size = 1 + sat_count;  // float flag, then each satellite's value form
constexpr int ranges_size = 16 * channel_count;
constexpr int input_size = control_size + image_size + ranges_size;

unsigned char input[input_size];
unsigned char raw[image_size];
scaling_inputs in;
scaling_plan plan;
exchange_image &image = plan.image;

float float_at(const unsigned char *p) { return bytes_to_float(p[0], p[1], p[2], p[3]); }

bool same_float(float a, float b) { return (std::isnan(a) && std::isnan(b)) || bits_of(a) == bits_of(b); }

// The published integer: result rounded half away from zero in single
// precision, NaN 0, saturated at the 32-bit limits, low 16 bits kept.
int expected_int(float result) {
    const float r = result >= 0.0f ? result + 0.5f : result - 0.5f;
    if (std::isnan(r)) return 0;
    if (r >= 2147483648.0f) return 0x7FFFFFFF;
    if (r < -2147483648.0f) return static_cast<int>(0x80000000u);
    return static_cast<int>(r);
}

void check_cell(int channel, int at, bool float_cell) {
    const linear_settings &s = in.settings;
    const float in_min = s.in_min[channel], in_max = s.in_max[channel];
    const float out_min = s.out_min[channel], out_max = s.out_max[channel];
    const float unit = (in_max - in_min) / (out_max - out_min);
    const unsigned char *before = raw + at;
    const unsigned char *after = image.bytes + at;
    if (float_cell) {
        const float x = bytes_to_float(before[2], before[3], before[0], before[1]);
        const float want = (x - in_min) / unit + out_min;
        FUZZ_CHECK(same_float(bytes_to_float(after[2], after[3], after[0], after[1]), want));
    } else {
        const float x = static_cast<float>(bytes_to_signed_integer(before[0], before[1]));
        const int want = expected_int((x - in_min) / unit + out_min);
        FUZZ_CHECK(after[0] == signed_integer_to_byte_h(want) && after[1] == signed_integer_to_byte_l(want));
        FUZZ_CHECK(after[2] == before[2] && after[3] == before[3]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::memset(input, 0, sizeof input);
    std::memcpy(input, data, size < sizeof input ? size : sizeof input);
    in = scaling_inputs{};
    in.flag.number = input[0] & 1;
    for (int m = 0; m < slot_count; ++m)
        for (int n = 0; n < channels_per_module; ++n) in.slots.channels_sl_operating_mode[m][n] = 1;
    for (int s = 0; s < sat_count; ++s) {
        in.sats.sat_id[s] = static_cast<unsigned char>(s + 1);
        in.sats.sat_type[s] = (s % 2) ? PT100_N : AI_N;
        in.sats.sat_float_array[s] = input[1 + s] % 3;  // 1: floats; 0 and 2: integers
        for (int n = 0; n < channels_per_module; ++n) in.sats.sat_ch_mode[s][n] = 1;
    }
    const unsigned char *ranges = input + control_size + image_size;
    linear_settings &settings = in.settings;
    for (int k = 0; k < channel_count; ++k) {
        settings.in_min[k] = float_at(ranges + 16 * k);
        settings.in_max[k] = float_at(ranges + 16 * k + 4);
        settings.out_min[k] = float_at(ranges + 16 * k + 8);
        settings.out_max[k] = float_at(ranges + 16 * k + 12);
        settings.ch_en[k] = 1;
    }
    std::memcpy(raw, input + control_size, image_size);
    std::memcpy(image.bytes, raw, image_size);

    FUZZ_CHECK(plan_scaling(plan, in) == channel_count);
    scale_slot_channels(plan);
    scale_sat_channels(plan);
    const bool slots_float = in.flag.slot_cells_float();

    static bool value_byte[image_size];
    std::memset(value_byte, 0, sizeof value_byte);
    for (int channel = 0; channel < slot_channel_count; ++channel) {
        const int at = slot_cells.cell(module_of(channel), channel_in_module(channel));
        check_cell(channel, at, slots_float);
        std::memset(value_byte + at, 1, slots_float ? cell_size : 2);
    }
    for (int s = 0; s < sat_count; ++s)
        for (int n = 0; n < channels_per_module; ++n) {
            const bool f = in.sats.sat_in_float_form(s);
            check_cell(slot_channel_count + channels_per_module * s + n, sat_blocks.cell(s, n), f);
            std::memset(value_byte + sat_blocks.cell(s, n), 1, f ? cell_size : 2);
        }
    for (int i = 0; i < image_size; ++i)
        if (!value_byte[i]) FUZZ_CHECK(image.bytes[i] == raw[i]);
    return 0;
}
