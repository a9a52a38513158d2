// Byte layout of one 161-byte record of the satellite table file, shared by
// its reader and by the updaters of the satellite configuration module.
#ifndef LINEAR_LOGGER_FILES_SAT_TABLE_LAYOUT_H
#define LINEAR_LOGGER_FILES_SAT_TABLE_LAYOUT_H

#include "exchange/channels.h"

namespace linear {

constexpr int sat_record_size = 161;
constexpr int sat_table_size = sat_count * sat_record_size;  // 2576

constexpr int sat_cal_modes = 3;           // modes 1..3 carry offsets and calibration
constexpr unsigned char sat_id_empty = 255;  // identifier 0 or 255: empty position

constexpr int sat_rec_id = 0;
constexpr int sat_rec_samples = 1;
constexpr int sat_rec_type = 2;
constexpr int sat_rec_priority = 3;
constexpr int sat_rec_fw = 4;
constexpr int sat_rec_float = 5;
constexpr int sat_rec_reserved = 6;        // 3 bytes, kept by the updaters
constexpr int sat_rec_modes = sat_rec_reserved + 3;                          // 9
constexpr int sat_offset_block = 2 * channels_per_module;                    // 16
constexpr int sat_rec_offsets = sat_rec_modes + channels_per_module;         // 17
constexpr int sat_cal_entry = 4;           // 16-bit reference, then 16-bit value
constexpr int sat_cal_block = sat_cal_entry * channels_per_module;           // 32
constexpr int sat_rec_cal = sat_rec_offsets + sat_cal_modes * sat_offset_block;  // 65
static_assert(sat_rec_cal + sat_cal_modes * sat_cal_block == sat_record_size,
              "the calibration blocks end the record");

// Record offset of the mode-(k+1) offset of channel n (k 0..2).
constexpr int sat_offset_at(int k, int n) { return sat_rec_offsets + sat_offset_block * k + 2 * n; }
// Record offset of the mode-(k+1) calibration entry of channel n (k 0..2).
constexpr int sat_cal_at(int k, int n) { return sat_rec_cal + sat_cal_block * k + sat_cal_entry * n; }

}  // namespace linear

#endif
