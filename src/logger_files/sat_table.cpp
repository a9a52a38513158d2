/*
 * Loads the satellite table in one read and decodes it record by record into arrays indexed by
 * satellite; a short file yields nothing rather than a partly filled table.
 */
#include "logger_files/sat_table.h"

#include "exchange/byte_functions.h"
#include "files/paths.h"
#include "files/read.h"

namespace linear {
namespace {

void decode_record(sat_table &t, int s, const unsigned char *r) {
    t.sat_id[s] = r[sat_rec_id];
    t.sat_number_of_samples[s] = r[sat_rec_samples];
    t.sat_priority[s] = r[sat_rec_priority];
    t.sat_fw_version[s] = r[sat_rec_fw];
    t.sat_float_array[s] = r[sat_rec_float];
    // Identifier 255 with type byte 1 becomes NOTYPE_N here; analog_sat_present relies on this,
    // since it tests the identifier only against 0.
    t.sat_type[s] = (t.sat_id[s] != 0 && t.sat_id[s] != sat_id_empty) ? r[sat_rec_type] : NOTYPE_N;
    for (int n = 0; n < channels_per_module; ++n) {
        t.sat_ch_mode[s][n] = r[sat_rec_modes + n];
        for (int k = 0; k < sat_cal_modes; ++k) {
            t.sat_ch_offsets[k][s][n] = word_at(r + sat_offset_at(k, n));
            t.sat_cal_ref[k][s][n] = word_at(r + sat_cal_at(k, n));
            // The value follows its 2-byte reference: for k 1 and n 2 the reference lies at 105,
            // the value at 107.
            t.sat_cal_val[k][s][n] = word_at(r + sat_cal_at(k, n) + 2);
        }
    }
}

}  // namespace

std::optional<sat_table> read_sat_table() {
    const std::optional<std::string> text = read_file_start(sat_table_path, sat_table_size);
    if (!text || text->size() < sat_table_size) return std::nullopt;
    const auto *b = reinterpret_cast<const unsigned char *>(text->data());
    sat_table t;
    for (int s = 0; s < sat_count; ++s) decode_record(t, s, b + sat_record_size * s);
    return t;
}

}  // namespace linear
