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
#include "commands/exchange_report.h"
#include "scaling/scaling_arithmetic.h"
#include "text/page_text.h"

namespace linear {
namespace {

constexpr useconds_t cycle_pause_us = 2000;

// Cycles between two checks that the T segment is still the logger's: about
// once a second, so that the check's system call adds nothing measurable to
// a cycle.
constexpr int cycles_per_t_check = 500;

constexpr char waiting_for_t_text[] = "Waiting for a usable T segment\n";

// A logger that made the exchange lock and has not set it yet holds up the
// loop's first copy for as long as it takes; after this long the loop says
// why it does nothing.
constexpr int unset_lock_notice_polls = 300;
constexpr useconds_t unset_lock_poll_us = 10000;  // 3 s in all
constexpr char waiting_for_lock_text[] = "Waiting for an exchange lock nobody has set\n";

// Where float arithmetic is a library routine per operation (soft-float
// ARM: a division costs about 300 instructions, an addition 120), the
// integer path of fast_scaling.h takes the place of the plain operations,
// with the same bits. With floating-point hardware the plain operations are
// cheaper than any emulation.
#if defined(__SOFTFP__)
constexpr bool cells_by_integer_path = true;
#else
constexpr bool cells_by_integer_path = false;
#endif

// Below this magnitude a rounded result converts without saturation to a
// value whose cell bytes are its low 16 bits (write_int_cell).
constexpr float int_cell_bits_limit = 65536.0f;
static_assert(int_cell_bits_limit == -int_cell_bits_min && int_cell_bits_limit == int_cell_bits_max + 1);

void plain_float_cell(const scaled_channel &channel, unsigned char *cell) {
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
void plain_int_cell(const scaled_channel &channel, unsigned char *cell) {
    const float input = static_cast<float>(read_int_cell(cell));
    const float result = scale_value(input, channel.in_min_value, channel.unit, channel.out_min_value);
    const float rounded = round_half_away(result);
    if (std::fabs(rounded) < int_cell_bits_limit) {
        write_int_cell_bits(cell, static_cast<unsigned>(static_cast<int>(rounded)));
    } else {
        write_wide_int_result(cell, result);
    }
}

// cell is aligned like every cell of the image.
[[gnu::always_inline]] inline void scale_float_cell(const scaled_channel &channel, unsigned char *cell) {
    if (!cells_by_integer_path) return plain_float_cell(channel, cell);
    const uint32_t bits = fast_scale_float_bits(channel.fast, float_bits_of_cell_word(load_word(cell, 0)));
    store_word(cell, 0, float_bits_of_cell_word(bits));
}

[[gnu::always_inline]] inline void scale_int_cell(const scaled_channel &channel, unsigned char *cell) {
    if (!cells_by_integer_path) return plain_int_cell(channel, cell);
    write_int_cell(cell, fast_scale_int(channel.fast, read_int_cell(cell)));
}

template <cell_form form>
void scale_module_cells(const scaling_plan &plan, const scaled_module &m) {
#pragma GCC unroll 4
    for (int i = m.first; i < m.end; ++i) {
        if (form == CELL_FLOAT) {
            scale_float_cell(plan.channels[i], plan.channels[i].cell);
        } else {
            scale_int_cell(plan.channels[i], plan.channels[i].cell);
        }
    }
}

// A module whose raw cells changed since the cycle that last scaled them:
// scaled, and its raw and scaled cells kept for the next cycle. Out of line,
// so that the unchanged case stays short in the passes.
[[gnu::noinline]] void rescale_module(const scaling_plan &plan, scaled_module &m) {
    load_block(m.last.raw, m.cells);
    if (m.form == CELL_FLOAT) {
        scale_module_cells<CELL_FLOAT>(plan, m);
    } else {
        scale_module_cells<CELL_INTEGER>(plan, m);
    }
    load_block(m.last.out, m.cells);
}

// A module whose raw cells did not change since the cycle that last scaled
// them publishes what that cycle made of them; any other is scaled anew.
[[gnu::always_inline]] inline void scale_module(const scaling_plan &plan, scaled_module &m) {
    if (!reuse_unchanged(m.cells, m.last)) rescale_module(plan, m);
}

// What the module's channels make of all-zero raw cells, worked out on a
// block of its own, each channel at its cell's place in the module.
cell_block scaled_zeros(const scaling_plan &plan, const scaled_module &m) {
    cell_block zeros{};
    unsigned char *block = reinterpret_cast<unsigned char *>(zeros.words);
    for (int i = m.first; i < m.end; ++i) {
        const scaled_channel &c = plan.channels[i];
        scale_cell(c, block + (c.cell - m.cells));
    }
    return zeros;
}

// Appends the scaled channels of module mi to the plan, as one module.
void add_module(scaling_plan &plan, const linear_settings &s, const channel_map &map, int mi) {
    scaled_module &m = plan.modules[plan.modules_used];
    m.first = plan.count;
    m.cells = plan.image.bytes + map.cell(mi, 0);
    for (int n = 0; n < map.kind(mi).channels; ++n) {
        const int k = channel_index(mi, n);
        const cell_form form = channel_cell_form(k, s, map);
        if (form == CELL_PASS_THROUGH) continue;
        m.form = form;
        scaled_channel &c = plan.channels[plan.count++];
        c = make_scaled_channel(map.cell(mi, n), form, s.in_min[k],
                                scaling_unit(s.in_min[k], s.in_max[k], s.out_min[k], s.out_max[k]), s.out_min[k]);
        c.cell = plan.image.bytes + c.offset;
    }
    m.end = plan.count;
    if (m.end == m.first) return;
    // The first cycle compares with all-zero raw cells: what they scale to,
    // worked out on a block of its own.
    m.last.raw = cell_block{};
    m.last.out = scaled_zeros(plan, m);
    ++plan.modules_used;
}

// The T segment held was removed, its writer has left it and no usable one
// is under the key: publishing its last image again and again would pass
// for live values that never change. The loop publishes nothing (the server
// segment keeps the last image, as after a kill) and touches the lock no
// more until a T segment of full size exists, checked at the cycles' pace.
void wait_for_usable_t(exchange_memory &memory) {
    std::fputs(waiting_for_t_text, stdout);
    std::fflush(stdout);
    while (!memory.reattach_t()) usleep(cycle_pause_us);
}

// Says once, after a few seconds, that the exchange lock the loop is about
// to wait for has never been set; returns at once when it is set, or when it
// was never the logger's to set.
void say_if_the_lock_stays_unset() {
    for (int n = 0; exchange_lock_awaits_logger(); ++n) {
        if (n == unset_lock_notice_polls) {
            std::fputs(waiting_for_lock_text, stdout);
            std::fflush(stdout);
            return;
        }
        usleep(unset_lock_poll_us);
    }
}

}  // namespace

scaled_channel make_scaled_channel(int offset, cell_form form, float in_min_value, float unit, float out_min_value) {
    scaled_channel c{};
    c.offset = offset;
    c.cell = nullptr;
    c.form = form;
    c.in_min_value = in_min_value;
    c.unit = unit;
    c.out_min_value = out_min_value;
    c.fast = prepare_fast_channel(in_min_value, unit, out_min_value);
    return c;
}

cell_form channel_cell_form(int channel, const linear_settings &settings, const channel_map &map) {
    if (settings.ch_en[channel] != 1 || !map.scaled_when_enabled(channel)) return CELL_PASS_THROUGH;
    return map.float_form(module_of(channel)) ? CELL_FLOAT : CELL_INTEGER;
}

int plan_scaling(scaling_plan &plan, const scaling_inputs &in) {
    const channel_map map(in.slots, in.sats, in.flag);
    plan.count = 0;
    plan.modules_used = 0;
    for (int mi = 0; mi < slot_count; ++mi) add_module(plan, in.settings, map, mi);
    plan.slot_modules = plan.modules_used;
    for (int mi = slot_count; mi < module_count; ++mi) add_module(plan, in.settings, map, mi);
    return plan.count;
}

void scale_cell(const scaled_channel &channel, unsigned char *cell) {
    if (channel.form == CELL_FLOAT) {
        scale_float_cell(channel, cell);
    } else {
        scale_int_cell(channel, cell);
    }
}

void scale_cell_plainly(const scaled_channel &channel, unsigned char *cell) {
    if (channel.form == CELL_FLOAT) {
        plain_float_cell(channel, cell);
    } else {
        plain_int_cell(channel, cell);
    }
}

void scale_slot_channels(scaling_plan &plan) {
    for (int i = 0; i < plan.slot_modules; ++i) scale_module(plan, plan.modules[i]);
}

void scale_sat_channels(scaling_plan &plan) {
    for (int i = plan.slot_modules; i < plan.modules_used; ++i) scale_module(plan, plan.modules[i]);
}

void scaling_cycle(const exchange_memory &memory, scaling_plan &plan) {
    memory.refresh_from_t(plan.image);
    scale_slot_channels(plan);
    scale_sat_channels(plan);
    memory.publish(plan.image);
}

// The settings as the loop starts with them: four values of every channel,
// then every enable flag, each item ending in a space, no line end.
void print_settings_trace(const linear_settings &s) {
    static constexpr char ranges_text[] = "InMin %f InMax %f OutMin %f OutMax %f ";
    static constexpr char enable_text[] = "Ch_en%d %d ";
    static constexpr page_template ranges = split_template(ranges_text);
    static constexpr page_template enable = split_template(enable_text);
    char buffer[page_buffer_size];
    text_out out(buffer, sizeof buffer, 1);
    for (int k = 0; k < channel_count; ++k) fill<ranges>(out, s.in_min[k], s.in_max[k], s.out_min[k], s.out_max[k]);
    for (int k = 0; k < channel_count; ++k) fill<enable>(out, k, s.ch_en[k]);
    out.flush();
}

int run_scaling_loop() {
    scaling_inputs in;
    in.flag = read_float_flag().value_or(float_flag{});
    in.slots = read_slot_settings().value_or(slot_settings{});
    in.sats = read_sat_table().value_or(sat_table{});

    say_if_the_lock_stays_unset();
    const attach_result attached = attach_exchange_memory(end_on_exchange_failure);
    if (!report_attach(attached)) {
        std::fputs(attached.status == attach_status::t_failed ? "T Memory error\n" : "Memory error\n", stdout);
        std::fflush(stdout);
        return 0;
    }

    const std::optional<linear_settings> settings = read_settings_file(false);
    if (settings) print_settings_trace(*settings);
    in.settings = settings.value_or(linear_settings{});
    scaling_plan plan;
    plan_scaling(plan, in);
    // The loop is ended by a kill, which never flushes stdio.
    std::fflush(stdout);

    // A restart of the logger's acquisition removes the T segment and makes
    // a new one: the loop follows it rather than publish the removed one's
    // last image for ever. A removed one that a writer still fills is
    // followed until a new one exists or the writer leaves it.
    exchange_memory memory = attached.memory;
    for (;;) {
        for (int n = 0; n < cycles_per_t_check; ++n) {
            scaling_cycle(memory, plan);
            usleep(cycle_pause_us);
        }
        if (memory.t_segment_removed() && !memory.reattach_t() && memory.t_segment_left_alone())
            wait_for_usable_t(memory);
    }
}

}  // namespace linear
