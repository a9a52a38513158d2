// Instructions per channel of the scaling arithmetic: the integer path of
// fast_scaling.h against the plain float expression, on 152 cells as the
// cycle scales them (cell codecs included). Each pass is bracketed by two
// marker system calls, close(-1000 - pass) before and close(-999) after, so
// that an instruction trace can be cut into passes: bench/trace_count --passes
// counts them under qemu-arm (scripts/bench arm-channel). The inputs change
// before every pass (outside the brackets), as cells that change every cycle.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>

#include "exchange/image.h"
#include "scaling/fast_scaling.h"
#include "scaling/scaling_arithmetic.h"
#include "commands/scaling_loop.h"

using namespace linear;

namespace {

constexpr int channels = linear::channel_count;
constexpr int repetitions = 60;

struct channel {
    float in_min_value, unit, out_min_value;
    linear::fast_channel fast;
};
channel table[channels];
alignas(8) unsigned char cells[channels * cell_size];

void marker(long code) { syscall(SYS_close, code); }

// The bench's settings: ranges of their own for every channel.
void prepare() {
    for (int k = 0; k < channels; ++k) {
        const float in_min = static_cast<float>(k % 5), in_max = 2000.0f + static_cast<float>(k);
        const float out_min = -10.0f, out_max = 100.0f + 3.0f * static_cast<float>(k);
        table[k].in_min_value = in_min;
        table[k].unit = scaling_unit(in_min, in_max, out_min, out_max);
        table[k].out_min_value = out_min;
        table[k].fast = linear::prepare_fast_channel(in_min, table[k].unit, out_min);
    }
}

void fill_float(std::mt19937 &random) {
    for (int k = 0; k < channels; ++k)
        write_float_cell(cells + cell_size * k, static_cast<float>(random() % 2000000) / 1000.0f);
}

void fill_int(std::mt19937 &random) {
    for (int k = 0; k < channels; ++k) write_int_cell_bits(cells + cell_size * k, random() % 4096);
}

[[gnu::noinline]] void plain_float_pass() {
#pragma GCC unroll 4
    for (int k = 0; k < channels; ++k) {
        unsigned char *cell = cells + cell_size * k;
        const channel &c = table[k];
        write_float_cell(cell, scale_value(read_float_cell(cell), c.in_min_value, c.unit, c.out_min_value));
    }
}

[[gnu::noinline]] void fast_float_pass() {
#pragma GCC unroll 4
    for (int k = 0; k < channels; ++k) {
        unsigned char *cell = cells + cell_size * k;
        write_float_cell_bits(cell, fast_scale_float_bits(table[k].fast, read_float_cell_bits(cell)));
    }
}

[[gnu::noinline]] void plain_int_pass() {
#pragma GCC unroll 4
    for (int k = 0; k < channels; ++k) {
        unsigned char *cell = cells + cell_size * k;
        const channel &c = table[k];
        const float input = static_cast<float>(read_int_cell(cell));
        write_int_cell(cell, round_to_int32(scale_value(input, c.in_min_value, c.unit, c.out_min_value)));
    }
}

[[gnu::noinline]] void fast_int_pass() {
#pragma GCC unroll 4
    for (int k = 0; k < channels; ++k) {
        unsigned char *cell = cells + cell_size * k;
        write_int_cell(cell, linear::fast_scale_int(table[k].fast, read_int_cell(cell)));
    }
}

[[gnu::noinline]] void empty_pass() {}

}  // namespace

int main() {
    prepare();
    std::mt19937 random(1);
    void (*const passes[])() = {empty_pass, plain_float_pass, fast_float_pass, plain_int_pass, fast_int_pass};
    const bool float_input[] = {true, true, true, false, false};
    for (int r = 0; r < repetitions; ++r) {
        for (int p = 0; p < 5; ++p) {
            float_input[p] ? fill_float(random) : fill_int(random);
            marker(-1000 - p);
            passes[p]();
            marker(-999);
        }
    }
    std::printf("passes: 0 empty, 1 plain float, 2 fast float, 3 plain integer, 4 fast integer; %d channels\n", channels);
    return 0;
}
