// The logger's satellite table file /home/qor/sat.qor: one 161-byte record
// per satellite position with its identifier, type, value form, channel
// modes, offsets and calibration data.
#ifndef LINEAR_LOGGER_FILES_SAT_TABLE_H
#define LINEAR_LOGGER_FILES_SAT_TABLE_H

#include <optional>

#include "exchange/channels.h"
#include "logger_files/sat_table_layout.h"

namespace linear {

// Satellite types.
constexpr unsigned char NOTYPE_N = 0;
constexpr unsigned char AI_N = 1;
constexpr unsigned char PT100_N = 2;
constexpr unsigned char RELE_N = 3;

// The table by satellite index s (0..15) and channel n, in the logger's
// names. Everything starts at zero, which is also what a missing file
// means: no satellite present.
struct sat_table {
    unsigned char sat_id[sat_count] = {};                 // 0 or 255: empty position
    unsigned char sat_number_of_samples[sat_count] = {};
    unsigned char sat_type[sat_count] = {};               // NOTYPE_N for an empty position
    unsigned char sat_priority[sat_count] = {};
    unsigned char sat_fw_version[sat_count] = {};
    unsigned char sat_float_array[sat_count] = {};        // exactly 1: values travel as floats
    int sat_ch_mode[sat_count][channels_per_module] = {};  // 0: channel disabled
    // Per calibration mode k (modes 1..3): offset, calibration reference and value.
    int sat_ch_offsets[sat_cal_modes][sat_count][channels_per_module] = {};
    int sat_cal_ref[sat_cal_modes][sat_count][channels_per_module] = {};
    int sat_cal_val[sat_cal_modes][sat_count][channels_per_module] = {};

    bool sat_channel_enabled(int s, int n) const { return sat_ch_mode[s][n] != 0; }
    bool sat_in_float_form(int s) const { return sat_float_array[s] == 1; }
};

// Nothing when the file cannot be opened or holds fewer than 2576 bytes.
std::optional<sat_table> read_sat_table();

}  // namespace linear

#endif
