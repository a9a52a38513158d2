// Satellite table file (/home/qor/sat.qor): any bytes, any length. Fewer
// than 2576 bytes leave the satellite tables untouched; otherwise every
// record is decoded from its own 161 bytes and an identifier of 0 or 255
// forces the type to "no satellite".
#include <cstring>

#include "device_tables.h"
#include "fuzz_support.h"
#include "paths.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

int word(const uint8_t *p) {
    const int v = p[0] * 256 + p[1];
    return v > 32767 ? v - 65536 : v;
}

bool all_zero(const void *p, size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

void check_record(int s, const uint8_t *r) {
    FUZZ_CHECK(sat_id[s] == r[0]);
    FUZZ_CHECK(sat_number_of_samples[s] == r[1]);
    FUZZ_CHECK(sat_type[s] == ((r[0] == 0 || r[0] == 255) ? 0 : r[2]));
    FUZZ_CHECK(sat_priority[s] == r[3]);
    FUZZ_CHECK(sat_fw_version[s] == r[4]);
    FUZZ_CHECK(sat_float_array[s] == r[5]);
    int (*const offsets[3])[8] = {sat_ch_offsets_mode1, sat_ch_offsets_mode2, sat_ch_offsets_mode3};
    int (*const refs[3])[8] = {sat_cal_ref_mode1, sat_cal_ref_mode2, sat_cal_ref_mode3};
    int (*const vals[3])[8] = {sat_cal_val_mode1, sat_cal_val_mode2, sat_cal_val_mode3};
    for (int n = 0; n < 8; ++n) {
        FUZZ_CHECK(sat_ch_mode[s][n] == r[9 + n]);
        for (int k = 0; k < 3; ++k) {
            FUZZ_CHECK(offsets[k][s][n] == word(r + 17 + 16 * k + 2 * n));
            FUZZ_CHECK(refs[k][s][n] == word(r + 65 + 32 * k + 4 * n));
            FUZZ_CHECK(vals[k][s][n] == word(r + 65 + 32 * k + 4 * n + 2));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reset_process_tables();
    fuzz_write_file(sat_table_path, data, size);
    const int result = read_sat_qor();

    if (size < static_cast<size_t>(sat_table_size)) {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(all_zero(sat_id, sizeof sat_id) && all_zero(sat_type, sizeof sat_type) &&
                   all_zero(sat_float_array, sizeof sat_float_array) &&
                   all_zero(sat_ch_mode, sizeof sat_ch_mode) &&
                   all_zero(sat_cal_val_mode3, sizeof sat_cal_val_mode3));
        return 0;
    }
    FUZZ_CHECK(result == 1);
    for (int s = 0; s < sat_count; ++s) check_record(s, data + sat_record_size * s);
    return 0;
}
