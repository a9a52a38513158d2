// The cycle's passes over a sequence of raw images, against every image
// scaled on its own by the plain expression: a module whose raw cells did
// not change publishes the bytes it published before, and any change in a
// module's cells (a value, the kept bytes 2-3 of an integer cell, a cell
// that is not scaled) makes it scale again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scaling/scaling_arithmetic.h"
#include "commands/scaling_loop.h"
#include "exchange/image.h"

using namespace linear;

namespace {

using image_bytes = std::vector<unsigned char>;

// Slots in float form, satellites alternately float and integer, every
// channel scaled but channel 3 of every module (it passes through).
scaling_inputs full_logger() {
    scaling_inputs in;
    in.flag.number = 1;
    for (int m = 0; m < slot_count; ++m)
        for (int n = 0; n < channels_per_module; ++n) in.slots.channels_sl_operating_mode[m][n] = 1;
    for (int s = 0; s < sat_count; ++s) {
        in.sats.sat_id[s] = static_cast<unsigned char>(s + 1);
        in.sats.sat_type[s] = s % 2 ? PT100_N : AI_N;
        in.sats.sat_float_array[s] = s % 2 ? 0 : 1;
        for (int n = 0; n < channels_per_module; ++n) in.sats.sat_ch_mode[s][n] = 1;
    }
    for (int k = 0; k < channel_count; ++k) {
        in.settings.in_min[k] = static_cast<float>(k % 5);
        in.settings.in_max[k] = 2000.0f + static_cast<float>(k);
        in.settings.out_min[k] = -10.0f;
        in.settings.out_max[k] = 100.0f + 3.0f * static_cast<float>(k);
        in.settings.ch_en[k] = k % channels_per_module == 3 ? 0 : 1;
    }
    return in;
}

// The raw image scaled on its own, channel by channel, the plain way.
image_bytes scaled_plainly(const image_bytes &raw, const scaling_plan &plan) {
    exchange_image copy;
    std::memcpy(copy.bytes, raw.data(), image_size);
    for (int i = 0; i < plan.count; ++i) {
        const scaled_channel &c = plan.channels[i];
        scale_cell_plainly(c, copy.bytes + c.offset);
    }
    return image_bytes(copy.bytes, copy.bytes + image_size);
}

TEST(ScalingReuse, EveryImageOfASequenceGivesItsOwnScaledCopy) {
    const scaling_inputs in = full_logger();
    static scaling_plan plan;
    exchange_image &image = plan.image;
    ASSERT_EQ(plan_scaling(plan, in), channel_count - module_count);

    std::mt19937 random(5);
    image_bytes zeros(image_size, 0), first(image_size);
    for (auto &b : first) b = static_cast<unsigned char>(random());
    // Plausible values in the scaled cells, so that the integer path works.
    for (int channel = 0; channel < channel_count; ++channel) {
        unsigned char *cell = first.data() + channel_map::cell(module_of(channel), channel_in_module(channel));
        if (is_slot_module(module_of(channel)) || sat_of_module(module_of(channel)) % 2 == 0) {
            write_float_cell(cell, static_cast<float>(random() % 200000) / 100.0f);
        } else {
            write_int_cell_bits(cell, random() % 4096);
        }
    }
    const int float_channel = channel_map::cell(module_of_sat(4), 2);   // satellite 5, float
    const int int_channel = channel_map::cell(module_of_sat(5), 6);     // satellite 6, integer
    const int passed_channel = channel_map::cell(module_of_sat(7), 3);  // not scaled
    auto changed = [&](int at, int byte) {
        image_bytes b = first;
        b[at + byte] ^= 0x01;
        return b;
    };
    image_bytes status_changed = first;
    status_changed[channel_map::status_cell(module_of_sat(9))] ^= 0x80;

    const struct {
        const char *what;
        image_bytes raw;
    } sequence[] = {
        {"all zeros, as the plan's first comparison assumes", zeros},
        {"a new image", first},
        {"the same image again", first},
        {"one float value's last bit", changed(float_channel, 1)},
        {"the same again", changed(float_channel, 1)},
        {"the first image back", first},
        {"one integer value", changed(int_channel, 1)},
        {"byte 3 of that integer cell only", changed(int_channel, 3)},
        {"a cell that is not scaled", changed(passed_channel, 0)},
        {"a satellite's status cell", status_changed},
        {"the first image back", first},
        {"all zeros back", zeros},
    };
    for (const auto &step : sequence) {
        std::memcpy(image.bytes, step.raw.data(), image_size);
        scale_slot_channels(plan);
        scale_sat_channels(plan);
        const image_bytes published(image.bytes, image.bytes + image_size);
        const image_bytes want = scaled_plainly(step.raw, plan);
        for (int i = 0; i < image_size; ++i)
            ASSERT_EQ(published[i], want[i]) << "byte " << i << " after " << step.what;
    }
}

}  // namespace
