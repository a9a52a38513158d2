// The scaling loop (-r): which channels it scales and in which cell form,
// and one cycle's passes over the working image.
#ifndef LINEAR_COMMANDS_SCALING_LOOP_H
#define LINEAR_COMMANDS_SCALING_LOOP_H

#include "exchange/image.h"
#include "exchange/memory.h"
#include "logger_files/channel_map.h"
#include "logger_files/float_flag.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"
#include "scaling/fast_scaling.h"
#include "scaling/module_blocks.h"
#include "settings/settings_file.h"

namespace linear {

// How the loop treats a channel.
enum cell_form { CELL_PASS_THROUGH, CELL_FLOAT, CELL_INTEGER };

// What the loop loads once at start.
struct scaling_inputs {
    linear_settings settings;
    slot_settings slots;
    sat_table sats;
    float_flag flag;
};

// A channel is scaled when its enable flag is exactly 1 and the channel map
// says the loop scales it; its form is its module's.
cell_form channel_cell_form(int channel, const linear_settings &settings, const channel_map &map);

// One channel that the loop scales, with its constants for the whole run.
struct scaled_channel {
    int offset;           // byte offset of its cell in the image
    unsigned char *cell;  // that cell in the plan's image (null outside a plan)
    cell_form form;
    float in_min_value;
    float unit;
    float out_min_value;
    fast_channel fast;    // the same constants for the integer path
};

// A channel's entry for the cell at offset and its settings.
scaled_channel make_scaled_channel(int offset, cell_form form, float in_min_value, float unit, float out_min_value);

// A module with scaled channels, all of one cell form (the form is a
// module's: the float flag for slots, the satellite's own for satellites).
// last holds its cells as the last cycle that scaled them read them, and
// what that cycle made of them: while the raw cells stay the same, the
// published cells are last.out, exact by construction.
struct scaled_module {
    unsigned char *cells;  // its first cell in the plan's image
    cell_form form;
    int first, end;        // its channels in scaling_plan::channels
    module_memory last;
};

// The channels scaled in this run, fixed at start, grouped by module in
// channel order: slot modules first, then satellites. The plan holds the
// working image it scales, so its cells can only ever be those of the image
// it was built on; it is neither copied nor moved.
struct scaling_plan {
    scaled_channel channels[channel_count];
    int count = 0;
    scaled_module modules[module_count];
    int slot_modules = 0;  // modules[0 .. slot_modules) are slots
    int modules_used = 0;
    exchange_image image;

    scaling_plan() = default;
    scaling_plan(const scaling_plan &) = delete;
    scaling_plan &operator=(const scaling_plan &) = delete;
};

// Fills plan for the cells of its image, leaving the image as it is.
// Returns plan.count.
int plan_scaling(scaling_plan &plan, const scaling_inputs &in);

// Scales the cell at cell in place with the channel's constants, as the
// cycle does.
void scale_cell(const scaled_channel &channel, unsigned char *cell);
// The same by the plain single-precision expression of scaling_arithmetic.h,
// the reference of every faster way.
void scale_cell_plainly(const scaled_channel &channel, unsigned char *cell);

// The two passes of a cycle over the plan's image: slot channels, then
// satellites.
void scale_slot_channels(scaling_plan &plan);
void scale_sat_channels(scaling_plan &plan);

// One whole cycle without its pause: refresh the plan's image, both
// passes, publish.
void scaling_cycle(const exchange_memory &memory, scaling_plan &plan);

// Prints the settings trace (no newline).
void print_settings_trace(const linear_settings &settings);

}  // namespace linear

#endif
