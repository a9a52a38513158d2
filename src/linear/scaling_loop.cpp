// The scaling loop (-r): the plug-in's background process. It loads the
// channel map and the scaling settings once, then every cycle copies the raw
// image from the T segment, rescales the enabled channels in the working
// image and publishes the whole image to the server segment, 2 ms apart.
// Everything it does not scale passes through byte for byte.
#include "scaling_loop.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "commands.h"
#include "exchange_image.h"
#include "settings_store.h"
#include "shared_memory.h"

namespace {

constexpr useconds_t cycle_pause_us = 2000;

// The channels scaled in this run, filled once at start and never changed
// by the cycle: per pass (slot channels, then satellites) and per cell form,
// each range in channel order, so that the cycle decides no form per cell.
scaled_channel scaled[cfg_data_size];
int scaled_count;
struct channel_range {
    int begin;
    int end;
};
channel_range slot_float_cells, slot_int_cells, sat_float_cells, sat_int_cells;

constexpr float int32_limit = 2147483648.0f;  // 2^31, exact in single precision
// Below this magnitude a rounded result converts without saturation to a
// value whose cell bytes are its low 16 bits (write_int_cell).
constexpr float int_cell_bits_limit = 65536.0f;
static_assert(int_cell_bits_limit == -int_cell_bits_min && int_cell_bits_limit == int_cell_bits_max + 1);

// The sign bit chooses between + and - 0.5: it differs from "result >= 0"
// only for -0.0 and NaNs, which give 0 either way, and needs no float
// comparison (a library call on a processor without floating-point hardware).
float round_half_away(float result) { return std::signbit(result) ? result - 0.5f : result + 0.5f; }

}  // namespace

cell_form channel_cell_form(int tt) {
    if (ch_en[tt] != 1) return CELL_PASS_THROUGH;
    if (tt < slot_channel_count) {
        // Slot presence is deliberately not tested: a channel in use is
        // scaled even in a slot marked absent.
        const int m = tt / channels_per_module;
        const int n = tt % channels_per_module;
        if (!slot_channel_in_use(m, n)) return CELL_PASS_THROUGH;
        return float_enabled != 0 ? CELL_FLOAT : CELL_INTEGER;
    }
    const int s = (tt - slot_channel_count) / channels_per_module;
    const int n = (tt - slot_channel_count) % channels_per_module;
    if (!analog_sat_present(s) || !sat_channel_enabled(s, n)) return CELL_PASS_THROUGH;
    const int local_float = sat_in_float_form(s) ? 1 : 0;
    return local_float ? CELL_FLOAT : CELL_INTEGER;
}

// The two-division form, not Out Min + (input - In Min) * k: the logger's
// established results are those of this form to the last place (13.3 on
// 4..20 -> 0..100 gives 58.125004, where the multiplied form gives 58.125),
// and a multiply could also be fused with the add on some targets.
float scaling_unit(float in_min_value, float in_max_value, float out_min_value, float out_max_value) {
    const float in_span = in_max_value - in_min_value;
    const float out_span = out_max_value - out_min_value;
    return in_span / out_span;
}

float scale_value(float input, float in_min_value, float unit, float out_min_value) {
    const float offset = input - in_min_value;
    const float scaled_offset = offset / unit;
    return scaled_offset + out_min_value;
}

// Written out because a float-to-int conversion of a NaN or of a value
// outside the int range is undefined behaviour in C++.
int32_t round_to_int32(float result) {
    const float rounded = round_half_away(result);
    if (std::fabs(rounded) < int32_limit) return static_cast<int32_t>(rounded);
    if (rounded != rounded) return 0;
    return rounded > 0.0f ? INT32_MAX : INT32_MIN;
}

namespace {

int cell_offset(int tt) {
    if (tt < slot_channel_count) return slot_cell_offset(tt);
    const int s = (tt - slot_channel_count) / channels_per_module;
    const int n = (tt - slot_channel_count) % channels_per_module;
    return sat_cell_offset(s, n);
}

// Appends the channels first..last-1 of the given form to scaled[].
channel_range add_scaled_channels(int first, int last, cell_form form) {
    channel_range range = {scaled_count, scaled_count};
    for (int tt = first; tt < last; ++tt) {
        if (channel_cell_form(tt) != form) continue;
        scaled_channel &c = scaled[scaled_count++];
        c.d_ar = cell_offset(tt);
        c.cell = data_array + c.d_ar;
        c.form = form;
        c.in_min_value = in_min[tt];
        c.unit = scaling_unit(in_min[tt], in_max[tt], out_min[tt], out_max[tt]);
        c.out_min_value = out_min[tt];
    }
    range.end = scaled_count;
    return range;
}

void scale_float_cell(const scaled_channel &channel) {
    unsigned char *cell = channel.cell;
    const float input = read_float_cell(cell);
    write_float_cell(cell, scale_value(input, channel.in_min_value, channel.unit, channel.out_min_value));
}

// A rounded result of 16 bits or more (rare, so kept out of the cycle's
// inner loop): the full conversion and the helpers' byte rules.
[[gnu::noinline]] void write_wide_int_result(unsigned char *cell, float result) {
    write_int_cell(cell, round_to_int32(result));
}

// Only bytes 0-1 carry the value; bytes 2-3 keep what the logger wrote. The
// common case, a result within 16 bits, takes the short way to the same
// bytes as round_to_int32 and write_int_cell.
void scale_int_cell(const scaled_channel &channel) {
    unsigned char *cell = channel.cell;
    const float input = static_cast<float>(read_int_cell(cell));
    const float result = scale_value(input, channel.in_min_value, channel.unit, channel.out_min_value);
    const float rounded = round_half_away(result);
    if (std::fabs(rounded) < int_cell_bits_limit) {
        write_int_cell_bits(cell, static_cast<unsigned>(static_cast<int>(rounded)));
    } else {
        write_wide_int_result(cell, result);
    }
}

// Unrolled: a float channel costs about 14 instructions, so the loop's own
// bookkeeping would be a fair share of every cycle.
void scale_float_cells(channel_range range) {
#pragma GCC unroll 4
    for (int i = range.begin; i < range.end; ++i) scale_float_cell(scaled[i]);
}

void scale_int_cells(channel_range range) {
#pragma GCC unroll 4
    for (int i = range.begin; i < range.end; ++i) scale_int_cell(scaled[i]);
}

}  // namespace

int prepare_scaling() {
    scaled_count = 0;
    slot_float_cells = add_scaled_channels(0, slot_channel_count, CELL_FLOAT);
    slot_int_cells = add_scaled_channels(0, slot_channel_count, CELL_INTEGER);
    sat_float_cells = add_scaled_channels(slot_channel_count, cfg_data_size, CELL_FLOAT);
    sat_int_cells = add_scaled_channels(slot_channel_count, cfg_data_size, CELL_INTEGER);
    return scaled_count;
}

const scaled_channel *scaled_channels() { return scaled; }

void scale_cell(const scaled_channel &channel) {
    if (channel.form == CELL_FLOAT) {
        scale_float_cell(channel);
    } else {
        scale_int_cell(channel);
    }
}

void scale_slot_channels() {
    scale_float_cells(slot_float_cells);
    scale_int_cells(slot_int_cells);
}

void scale_sat_channels() {
    scale_float_cells(sat_float_cells);
    scale_int_cells(sat_int_cells);
}

void scaling_cycle() {
    memory_refreshT();
    scale_slot_channels();
    scale_sat_channels();
    update_shared_memory();
}

void print_settings_trace() {
    for (int k = 0; k < cfg_data_size; ++k) {
        std::printf("InMin %f ", static_cast<double>(in_min[k]));
        std::printf("InMax %f ", static_cast<double>(in_max[k]));
        std::printf("OutMin %f ", static_cast<double>(out_min[k]));
        std::printf("OutMax %f ", static_cast<double>(out_max[k]));
    }
    for (int k = 0; k < cfg_data_size; ++k) std::printf("Ch_en%d %d ", k, ch_en[k]);
}

int run_scaling_loop() {
    float_enabled = static_cast<short>(is_float_enabled());
    read_settings();
    read_sat_qor();

    switch (attach_or_create_memory()) {
    case ATTACH_T_FAILED:
        std::printf("T Memory error\n");
        std::fflush(stdout);
        return 0;
    case ATTACH_SERVER_FAILED:
        std::printf("Memory error\n");
        std::fflush(stdout);
        return 0;
    case ATTACH_OK:
        break;
    }

    if (read_linear_cfg(false)) print_settings_trace();
    prepare_scaling();
    // The process is only ever ended by a kill, which never flushes stdio.
    std::fflush(stdout);

    for (;;) {
        scaling_cycle();
        usleep(cycle_pause_us);
    }
}
