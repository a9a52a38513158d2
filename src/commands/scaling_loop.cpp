// The scaling loop (-r): the plug-in's background process. It loads the
// channel map and the scaling settings once, then every cycle copies the raw
// image from the T segment, rescales the enabled channels in the working
// image and publishes the whole image to the server segment, 2 ms apart.
// Everything it does not scale passes through byte for byte.
#include "commands/scaling_loop.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "commands/commands.h"
#include "commands/scaling_arithmetic.h"

namespace linear {
namespace {

constexpr useconds_t cycle_pause_us = 2000;

// Below this magnitude a rounded result converts without saturation to a
// value whose cell bytes are its low 16 bits (write_int_cell).
constexpr float int_cell_bits_limit = 65536.0f;
static_assert(int_cell_bits_limit == -int_cell_bits_min && int_cell_bits_limit == int_cell_bits_max + 1);

// Appends the channels first..last-1 of the given form to the plan.
channel_range add_scaled_channels(scaling_plan &plan, const scaling_inputs &in, exchange_image &image,
                                  int first, int last, cell_form form) {
    channel_range range = {plan.count, plan.count};
    const linear_settings &s = in.settings;
    for (int tt = first; tt < last; ++tt) {
        if (channel_cell_form(tt, in) != form) continue;
        scaled_channel &c = plan.channels[plan.count++];
        c.d_ar = cell_offset(tt);
        c.cell = image.bytes + c.d_ar;
        c.form = form;
        c.in_min_value = s.in_min[tt];
        c.unit = scaling_unit(s.in_min[tt], s.in_max[tt], s.out_min[tt], s.out_max[tt]);
        c.out_min_value = s.out_min[tt];
    }
    range.end = plan.count;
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
void scale_float_cells(const scaling_plan &plan, channel_range range) {
#pragma GCC unroll 4
    for (int i = range.begin; i < range.end; ++i) scale_float_cell(plan.channels[i]);
}

void scale_int_cells(const scaling_plan &plan, channel_range range) {
#pragma GCC unroll 4
    for (int i = range.begin; i < range.end; ++i) scale_int_cell(plan.channels[i]);
}

}  // namespace

cell_form channel_cell_form(int tt, const scaling_inputs &in) {
    if (in.settings.ch_en[tt] != 1) return CELL_PASS_THROUGH;
    const int m = module_of(tt);
    const int n = channel_in_module(tt);
    if (is_slot_module(m)) {
        // Slot presence is deliberately not tested: a channel in use is
        // scaled even in a slot marked absent.
        if (!in.slots.slot_channel_in_use(m, n)) return CELL_PASS_THROUGH;
        return in.flag.slot_cells_float() ? CELL_FLOAT : CELL_INTEGER;
    }
    const int s = sat_of_module(m);
    if (!in.sats.analog_sat_present(s) || !in.sats.sat_channel_enabled(s, n)) return CELL_PASS_THROUGH;
    return in.sats.sat_in_float_form(s) ? CELL_FLOAT : CELL_INTEGER;
}

int plan_scaling(scaling_plan &plan, const scaling_inputs &in, exchange_image &image) {
    plan.count = 0;
    plan.slot_float_cells = add_scaled_channels(plan, in, image, 0, slot_channel_count, CELL_FLOAT);
    plan.slot_int_cells = add_scaled_channels(plan, in, image, 0, slot_channel_count, CELL_INTEGER);
    plan.sat_float_cells = add_scaled_channels(plan, in, image, slot_channel_count, channel_count, CELL_FLOAT);
    plan.sat_int_cells = add_scaled_channels(plan, in, image, slot_channel_count, channel_count, CELL_INTEGER);
    return plan.count;
}

void scale_cell(const scaled_channel &channel) {
    if (channel.form == CELL_FLOAT) {
        scale_float_cell(channel);
    } else {
        scale_int_cell(channel);
    }
}

void scale_slot_channels(const scaling_plan &plan) {
    scale_float_cells(plan, plan.slot_float_cells);
    scale_int_cells(plan, plan.slot_int_cells);
}

void scale_sat_channels(const scaling_plan &plan) {
    scale_float_cells(plan, plan.sat_float_cells);
    scale_int_cells(plan, plan.sat_int_cells);
}

void scaling_cycle(const exchange_memory &memory, const scaling_plan &plan, exchange_image &image) {
    memory.refresh_from_t(image);
    scale_slot_channels(plan);
    scale_sat_channels(plan);
    memory.publish(image);
}

void print_settings_trace(const linear_settings &s) {
    for (int k = 0; k < channel_count; ++k) {
        std::printf("InMin %f ", static_cast<double>(s.in_min[k]));
        std::printf("InMax %f ", static_cast<double>(s.in_max[k]));
        std::printf("OutMin %f ", static_cast<double>(s.out_min[k]));
        std::printf("OutMax %f ", static_cast<double>(s.out_max[k]));
    }
    for (int k = 0; k < channel_count; ++k) std::printf("Ch_en%d %d ", k, s.ch_en[k]);
}

int run_scaling_loop() {
    scaling_inputs in;
    in.flag = read_float_flag().value_or(float_flag{});
    in.slots = read_slot_settings().value_or(slot_settings{});
    in.sats = read_sat_table().value_or(sat_table{});

    const attach_result attached = attach_exchange_memory();
    switch (attached.status) {
    case attach_status::t_failed:
        std::printf("T Memory error\n");
        std::fflush(stdout);
        return 0;
    case attach_status::server_failed:
        std::printf("Memory error\n");
        std::fflush(stdout);
        return 0;
    case attach_status::ok:
        break;
    }

    const std::optional<linear_settings> settings = read_settings_file(false);
    if (settings) print_settings_trace(*settings);
    in.settings = settings.value_or(linear_settings{});
    exchange_image image;
    scaling_plan plan;
    plan_scaling(plan, in, image);
    // The process is only ever ended by a kill, which never flushes stdio.
    std::fflush(stdout);

    for (;;) {
        scaling_cycle(attached.memory, plan, image);
        usleep(cycle_pause_us);
    }
}

}  // namespace linear
