// The scaling loop (-r): which channels it scales and in which cell form,
// and one cycle's passes over the working image.
#ifndef LINEAR_COMMANDS_SCALING_LOOP_H
#define LINEAR_COMMANDS_SCALING_LOOP_H

#include <cstdint>

#include "scaling/fast_scaling.h"
#include "exchange/image.h"
#include "exchange/memory.h"
#include "logger_files/float_flag.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"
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

// Decided from ch_en, the channel map and the float flags.
cell_form channel_cell_form(int channel, const scaling_inputs &in);

// One channel that the loop scales, with its constants for the whole run.
struct scaled_channel {
    int d_ar;             // byte offset of its cell in the image
    unsigned char *cell;  // the cell in the working image
    cell_form form;
    float in_min_value;
    float unit;
    float out_min_value;
    fast_channel fast;    // the same constants for the integer path
};

// A channel's entry for the cell at d_ar in bytes and its settings.
scaled_channel make_scaled_channel(unsigned char *bytes, int d_ar, cell_form form, float in_min_value, float unit,
                                   float out_min_value);

// A module's eight cells as words, in image order (aligned for block moves).
struct alignas(16) cell_block {
    uint32_t words[channels_per_module];
};

// A module with scaled channels, all of one cell form (the form is a
// module's: the float flag for slots, the satellite's own for satellites).
// last_raw holds its cells as the last cycle that scaled them read them,
// last_out what that cycle made of them: while the raw cells stay the same,
// the published cells are last_out, exact by construction.
struct scaled_module {
    unsigned char *cells;  // its first cell in the working image
    cell_form form;
    int first, end;        // its channels in scaling_plan::channels
    cell_block last_raw, last_out;
};

// The channels scaled in this run, fixed at start, grouped by module in
// channel order: slot modules first, then satellites.
struct scaling_plan {
    scaled_channel channels[channel_count];
    int count = 0;
    scaled_module modules[module_count];
    int slot_modules = 0;  // modules[0 .. slot_modules) are slots
    int modules_used = 0;
};

// Fills plan for cells of image, leaving the image as it is. Returns
// plan.count.
int plan_scaling(scaling_plan &plan, const scaling_inputs &in, exchange_image &image);

// Scales one cell of the working image in place, as the cycle does.
void scale_cell(const scaled_channel &channel);
// The same by the plain single-precision expression of scaling_arithmetic.h,
// the reference of every faster way.
void scale_cell_plainly(const scaled_channel &channel);

// The two passes of a cycle: slot channels, then satellites.
void scale_slot_channels(scaling_plan &plan);
void scale_sat_channels(scaling_plan &plan);

// One whole cycle without its pause: refresh, both passes, publish.
void scaling_cycle(const exchange_memory &memory, scaling_plan &plan, exchange_image &image);

// Prints the settings trace (no newline).
void print_settings_trace(const linear_settings &settings);

}  // namespace linear

#endif
