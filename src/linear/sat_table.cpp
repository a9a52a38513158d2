// Reader of the logger's satellite table file: 16 records of 161 bytes, one
// per satellite position, with type, value format, channel modes, offsets
// and calibration data.
#include <cstdio>

#include "byte_functions.h"
#include "device_tables.h"
#include "paths.h"
#include "sat_table_layout.h"

namespace {

int word_at(const unsigned char *record, int at) {
    return bytes_to_signed_integer(record[at], record[at + 1]);
}

void decode_record(int s, const unsigned char *r) {
    sat_id[s] = r[sat_rec_id];
    sat_number_of_samples[s] = r[sat_rec_samples];
    sat_priority[s] = r[sat_rec_priority];
    sat_fw_version[s] = r[sat_rec_fw];
    sat_float_array[s] = r[sat_rec_float];
    sat_type[s] = (sat_id[s] != 0 && sat_id[s] != sat_id_empty) ? r[sat_rec_type] : NOTYPE_N;

    int (*const offsets[sat_cal_modes])[channels_per_module] = {
        sat_ch_offsets_mode1, sat_ch_offsets_mode2, sat_ch_offsets_mode3};
    int (*const cal_ref[sat_cal_modes])[channels_per_module] = {
        sat_cal_ref_mode1, sat_cal_ref_mode2, sat_cal_ref_mode3};
    int (*const cal_val[sat_cal_modes])[channels_per_module] = {
        sat_cal_val_mode1, sat_cal_val_mode2, sat_cal_val_mode3};

    for (int n = 0; n < channels_per_module; ++n) {
        sat_ch_mode[s][n] = r[sat_rec_modes + n];
        for (int k = 0; k < sat_cal_modes; ++k) {
            offsets[k][s][n] = word_at(r, sat_offset_at(k, n));
            cal_ref[k][s][n] = word_at(r, sat_cal_at(k, n));
            cal_val[k][s][n] = word_at(r, sat_cal_at(k, n) + 2);
        }
    }
}

}  // namespace

// Fills the satellite tables from /home/qor/sat.qor. 1 on success; 0 when
// the file cannot be opened or holds fewer than 2576 bytes (tables untouched).
int read_sat_qor() {
    FILE *f = std::fopen(sat_table_path, "rb");
    if (!f) return 0;
    int stored = 0;
    int c;
    while (stored < sat_table_size && (c = std::fgetc(f)) != EOF) sat_buffer[stored++] = static_cast<char>(c);
    std::fclose(f);
    if (stored < sat_table_size) return 0;

    for (int s = 0; s < sat_count; ++s)
        decode_record(s, reinterpret_cast<const unsigned char *>(sat_buffer) + sat_record_size * s);
    return 1;
}
