// The scaling loop (-r): the plug-in's background process. It loads the
// channel map and the scaling settings once, then every cycle copies the raw
// image from the T segment, rescales the enabled channels in the working
// image and publishes the whole image to the server segment, 2 ms apart.
// Everything it does not scale passes through byte for byte.
#include "commands/scaling_loop.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "commands/commands.h"
#include "commands/exchange_report.h"
#include "commands/page_text.h"
#include "commands/scaling_arithmetic.h"

namespace linear {
namespace {

constexpr useconds_t cycle_pause_us = 2000;

// Cycles between two checks that the T segment is still the logger's: about
// once a second, so that the check's system call adds nothing measurable to
// a cycle.
constexpr int cycles_per_t_check = 500;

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

constexpr int module_cells_bytes = channels_per_module * cell_size;
static_assert(sizeof(cell_block) == module_cells_bytes);

// Cells as words: the image is aligned, and so is every cell (a module's
// first cell at 12 + 32 m for slots, 112 + 36 s for satellites). Word by word,
// which compilers turn into multiple loads and stores where a block copy
// would become a library call on ARM before v6.
uint32_t load_word(const unsigned char *cells, int i) {
    uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char *>(__builtin_assume_aligned(cells, cell_size)) + i * cell_size,
                sizeof word);
    return word;
}

void store_word(unsigned char *cells, int i, uint32_t word) {
    std::memcpy(static_cast<unsigned char *>(__builtin_assume_aligned(cells, cell_size)) + i * cell_size, &word,
                sizeof word);
}

void plain_float_cell(const scaled_channel &channel) {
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
void plain_int_cell(const scaled_channel &channel) {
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

[[gnu::always_inline]] inline void scale_float_cell(const scaled_channel &channel) {
    if (!cells_by_integer_path) return plain_float_cell(channel);
    unsigned char *cell = channel.cell;  // aligned like every cell
    const uint32_t bits = fast_scale_float_bits(channel.fast, float_bits_of_cell_word(load_word(cell, 0)));
    store_word(cell, 0, float_bits_of_cell_word(bits));
}

[[gnu::always_inline]] inline void scale_int_cell(const scaled_channel &channel) {
    if (!cells_by_integer_path) return plain_int_cell(channel);
    unsigned char *cell = channel.cell;
    write_int_cell(cell, fast_scale_int(channel.fast, read_int_cell(cell)));
}

#if defined(__SSE2__)
// Two 16-byte moves a block.
void load_block(cell_block &block, const unsigned char *cells) {
    const __m128i *from = reinterpret_cast<const __m128i *>(cells);
    __m128i *to = reinterpret_cast<__m128i *>(block.words);
    _mm_storeu_si128(to, _mm_loadu_si128(from));
    _mm_storeu_si128(to + 1, _mm_loadu_si128(from + 1));
}

void store_block(unsigned char *cells, const cell_block &block) {
    const __m128i *from = reinterpret_cast<const __m128i *>(block.words);
    __m128i *to = reinterpret_cast<__m128i *>(cells);
    _mm_storeu_si128(to, _mm_loadu_si128(from));
    _mm_storeu_si128(to + 1, _mm_loadu_si128(from + 1));
}
#else
// Written out: a loop would be recognised as a block copy again.
static_assert(channels_per_module == 8);

void load_block(cell_block &block, const unsigned char *cells) {
    uint32_t *w = block.words;
    w[0] = load_word(cells, 0), w[1] = load_word(cells, 1), w[2] = load_word(cells, 2), w[3] = load_word(cells, 3);
    w[4] = load_word(cells, 4), w[5] = load_word(cells, 5), w[6] = load_word(cells, 6), w[7] = load_word(cells, 7);
}

void store_block(unsigned char *cells, const cell_block &block) {
    const uint32_t *w = block.words;
    store_word(cells, 0, w[0]), store_word(cells, 1, w[1]), store_word(cells, 2, w[2]), store_word(cells, 3, w[3]);
    store_word(cells, 4, w[4]), store_word(cells, 5, w[5]), store_word(cells, 6, w[6]), store_word(cells, 7, w[7]);
}
#endif

template <cell_form form>
void scale_module_cells(const scaling_plan &plan, const scaled_module &m) {
#pragma GCC unroll 4
    for (int i = m.first; i < m.end; ++i) {
        if (form == CELL_FLOAT) {
            scale_float_cell(plan.channels[i]);
        } else {
            scale_int_cell(plan.channels[i]);
        }
    }
}

// When the module's raw cells equal last_raw, stores last_out over them and
// says so. On ARM with multiple loads and stores: the raw image unchanged,
// the comparison of every module is most of the cycle's own work, and this
// takes 18 instructions where compiled word compares take about 50.
static_assert(offsetof(scaled_module, last_out) == offsetof(scaled_module, last_raw) + sizeof(cell_block));
#if defined(__arm__) && !defined(__thumb__)
[[gnu::always_inline]] inline bool reuse_unchanged(scaled_module &m) {
    unsigned char *c = m.cells;
    cell_block *p = &m.last_raw;  // then last_out
    uint32_t reused = 0;
    asm volatile(
        "ldmia %[c]!, {r0-r3}\n\t"
        "ldmia %[p]!, {r4-r7}\n\t"
        "cmp r0, r4\n\tcmpeq r1, r5\n\tcmpeq r2, r6\n\tcmpeq r3, r7\n\t"
        "bne 1f\n\t"
        "ldmia %[c], {r0-r3}\n\t"
        "ldmia %[p]!, {r4-r7}\n\t"
        "cmp r0, r4\n\tcmpeq r1, r5\n\tcmpeq r2, r6\n\tcmpeq r3, r7\n\t"
        "bne 1f\n\t"
        "ldmia %[p], {r0-r7}\n\t"
        "sub %[c], %[c], #16\n\t"
        "stmia %[c], {r0-r7}\n\t"
        "mov %[reused], #1\n"
        "1:"
        : [c] "+r"(c), [p] "+r"(p), [reused] "+r"(reused)
        :
        : "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "cc", "memory");
    return reused != 0;
}
#elif defined(__SSE2__)
// Two 16-byte compares and one test.
[[gnu::always_inline]] inline bool reuse_unchanged(scaled_module &m) {
    const __m128i *now = reinterpret_cast<const __m128i *>(m.cells);
    const __m128i *last = reinterpret_cast<const __m128i *>(m.last_raw.words);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(now), _mm_load_si128(last)),
                                       _mm_cmpeq_epi8(_mm_loadu_si128(now + 1), _mm_load_si128(last + 1)));
    if (_mm_movemask_epi8(same) != 0xFFFF) return false;
    store_block(m.cells, m.last_out);
    return true;
}
#else
// Compared four words at a time, so that the first difference ends the test
// early and each half needs few registers.
bool same_block(const unsigned char *cells, const cell_block &last) {
    constexpr int half = channels_per_module / 2;
    for (int h = 0; h < channels_per_module; h += half) {
        if (load_word(cells, h) != last.words[h] || load_word(cells, h + 1) != last.words[h + 1] ||
            load_word(cells, h + 2) != last.words[h + 2] || load_word(cells, h + 3) != last.words[h + 3])
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool reuse_unchanged(scaled_module &m) {
    if (!same_block(m.cells, m.last_raw)) return false;
    store_block(m.cells, m.last_out);
    return true;
}
#endif

// A module whose raw cells changed since the cycle that last scaled them:
// scaled, and its raw and scaled cells kept for the next cycle. Out of line,
// so that the unchanged case stays short in the passes.
[[gnu::noinline]] void rescale_module(const scaling_plan &plan, scaled_module &m) {
    load_block(m.last_raw, m.cells);
    if (m.form == CELL_FLOAT) {
        scale_module_cells<CELL_FLOAT>(plan, m);
    } else {
        scale_module_cells<CELL_INTEGER>(plan, m);
    }
    load_block(m.last_out, m.cells);
}

// A module whose raw cells did not change since the cycle that last scaled
// them publishes what that cycle made of them; any other is scaled anew.
[[gnu::always_inline]] inline void scale_module(const scaling_plan &plan, scaled_module &m) {
    if (!reuse_unchanged(m)) rescale_module(plan, m);
}

// Appends the scaled channels of module mi to the plan, as one module.
void add_module(scaling_plan &plan, const scaling_inputs &in, exchange_image &image, int mi) {
    const linear_settings &s = in.settings;
    const int first_channel = mi * channels_per_module;
    scaled_module &m = plan.modules[plan.modules_used];
    m.first = plan.count;
    for (int tt = first_channel; tt < first_channel + channels_per_module; ++tt) {
        const cell_form form = channel_cell_form(tt, in);
        if (form == CELL_PASS_THROUGH) continue;
        m.form = form;
        plan.channels[plan.count++] =
            make_scaled_channel(image.bytes, cell_offset(tt), form, s.in_min[tt],
                                scaling_unit(s.in_min[tt], s.in_max[tt], s.out_min[tt], s.out_max[tt]), s.out_min[tt]);
    }
    m.end = plan.count;
    if (m.end == m.first) return;
    m.cells = image.bytes + cell_offset(first_channel);
    // The first cycle compares with all-zero raw cells: what they scale to,
    // worked out in place and the image given back as it was.
    cell_block kept;
    load_block(kept, m.cells);
    m.last_raw = cell_block{};
    store_block(m.cells, m.last_raw);
    if (m.form == CELL_FLOAT) {
        scale_module_cells<CELL_FLOAT>(plan, m);
    } else {
        scale_module_cells<CELL_INTEGER>(plan, m);
    }
    load_block(m.last_out, m.cells);
    store_block(m.cells, kept);
    ++plan.modules_used;
}

}  // namespace

scaled_channel make_scaled_channel(unsigned char *bytes, int d_ar, cell_form form, float in_min_value, float unit,
                                   float out_min_value) {
    scaled_channel c{};
    c.d_ar = d_ar;
    c.cell = bytes + d_ar;
    c.form = form;
    c.in_min_value = in_min_value;
    c.unit = unit;
    c.out_min_value = out_min_value;
    c.fast = prepare_fast_channel(in_min_value, unit, out_min_value);
    return c;
}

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
    plan.modules_used = 0;
    for (int mi = 0; mi < slot_count; ++mi) add_module(plan, in, image, mi);
    plan.slot_modules = plan.modules_used;
    for (int mi = slot_count; mi < module_count; ++mi) add_module(plan, in, image, mi);
    return plan.count;
}

void scale_cell(const scaled_channel &channel) {
    if (channel.form == CELL_FLOAT) {
        scale_float_cell(channel);
    } else {
        scale_int_cell(channel);
    }
}

void scale_cell_plainly(const scaled_channel &channel) {
    if (channel.form == CELL_FLOAT) {
        plain_float_cell(channel);
    } else {
        plain_int_cell(channel);
    }
}

void scale_slot_channels(scaling_plan &plan) {
    for (int i = 0; i < plan.slot_modules; ++i) scale_module(plan, plan.modules[i]);
}

void scale_sat_channels(scaling_plan &plan) {
    for (int i = plan.slot_modules; i < plan.modules_used; ++i) scale_module(plan, plan.modules[i]);
}

void scaling_cycle(const exchange_memory &memory, scaling_plan &plan, exchange_image &image) {
    memory.refresh_from_t(image);
    scale_slot_channels(plan);
    scale_sat_channels(plan);
    memory.publish(image);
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

    const attach_result attached = attach_exchange_memory(end_on_exchange_failure);
    if (!report_attach(attached)) {
        std::fputs(attached.status == attach_status::t_failed ? "T Memory error\n" : "Memory error\n", stdout);
        std::fflush(stdout);
        return 0;
    }

    const std::optional<linear_settings> settings = read_settings_file(false);
    if (settings) print_settings_trace(*settings);
    in.settings = settings.value_or(linear_settings{});
    exchange_image image;
    scaling_plan plan;
    plan_scaling(plan, in, image);
    // The loop is ended by a kill, which never flushes stdio.
    std::fflush(stdout);

    // A restart of the logger's acquisition removes the T segment and makes
    // a new one: the loop follows it rather than publish the removed one's
    // last image for ever.
    exchange_memory memory = attached.memory;
    for (;;) {
        for (int n = 0; n < cycles_per_t_check; ++n) {
            scaling_cycle(memory, plan, image);
            usleep(cycle_pause_us);
        }
        if (memory.t_segment_removed()) memory.reattach_t();
    }
}

}  // namespace linear
