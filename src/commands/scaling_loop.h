// The scaling loop (-r): which channels it scales and in which cell form,
// and one cycle's passes over the working image.
#ifndef LINEAR_COMMANDS_SCALING_LOOP_H
#define LINEAR_COMMANDS_SCALING_LOOP_H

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
};

struct channel_range {
    int begin;
    int end;
};

// The channels scaled in this run, fixed at start and never changed by the
// cycle: per pass (slot channels, then satellites) and per cell form, each
// range in channel order, so that the cycle decides no form per cell.
struct scaling_plan {
    scaled_channel channels[channel_count];
    int count = 0;
    channel_range slot_float_cells, slot_int_cells, sat_float_cells, sat_int_cells;
};

// Fills plan for cells of image: slot channels, then satellite channels,
// each group float cells first, then integer cells. Returns plan.count.
int plan_scaling(scaling_plan &plan, const scaling_inputs &in, exchange_image &image);

// Scales one cell of the working image in place.
void scale_cell(const scaled_channel &channel);

// The two passes of a cycle: slot channels, then satellites.
void scale_slot_channels(const scaling_plan &plan);
void scale_sat_channels(const scaling_plan &plan);

// One whole cycle without its pause: refresh, both passes, publish.
void scaling_cycle(const exchange_memory &memory, const scaling_plan &plan, exchange_image &image);

// Prints the settings trace (no newline).
void print_settings_trace(const linear_settings &settings);

}  // namespace linear

#endif
