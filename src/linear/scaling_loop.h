// The scaling loop (-r): which channels it scales and in which cell form, the
// scaling of one value, and one cycle's passes over the working image.
#ifndef LINEAR_SCALING_LOOP_H
#define LINEAR_SCALING_LOOP_H

#include <cstdint>

#include "device_tables.h"

// How the loop treats channel index tt (0..151).
enum cell_form { CELL_PASS_THROUGH, CELL_FLOAT, CELL_INTEGER };

// Decided from ch_en, the channel map and the float flags.
cell_form channel_cell_form(int tt);

// unit = (B - A) / (D - C), single precision, in this order.
float scaling_unit(float in_min_value, float in_max_value, float out_min_value, float out_max_value);
// result = (input - A) / unit + C, single precision, in this order.
float scale_value(float input, float in_min_value, float unit, float out_min_value);
// Rounds half away from zero in single precision (result +/- 0.5), then
// converts toward zero to 32 bits: NaN gives 0, values beyond the range give
// the nearer limit.
int32_t round_to_int32(float result);

// One channel that the loop scales, with its constants for the whole run.
struct scaled_channel {
    int d_ar;             // byte offset of its cell in data_array
    unsigned char *cell;  // data_array + d_ar
    cell_form form;
    float in_min_value;
    float unit;
    float out_min_value;
};

// Builds the list of scaled channels from the tables loaded at start: slot
// channels, then satellite channels, each group float cells first, then
// integer cells, each in channel order.
// Returns how many channels are scaled.
int prepare_scaling();
const scaled_channel *scaled_channels();

// Scales one cell of data_array in place.
void scale_cell(const scaled_channel &channel);

// The two passes of a cycle, on data_array: slot channels, then satellites.
void scale_slot_channels();
void scale_sat_channels();

// One whole cycle without its pause: refresh, both passes, publish.
void scaling_cycle();

// Prints the settings trace of the scaling tables (no newline).
void print_settings_trace();

#endif
