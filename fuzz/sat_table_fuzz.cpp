// Satellite table file (/home/qor/sat.qor): any bytes, any length. Fewer
// than 2576 bytes give no table; otherwise every
// record is decoded from its own 161 bytes and an identifier of 0 or 255
// forces the type to "no satellite".
#include <cstring>

#include "files/paths.h"
#include "fuzz_support.h"
#include "logger_files/sat_table.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

using namespace linear;

int word(const uint8_t *p) {
    const int v = p[0] * 256 + p[1];
    return v > 32767 ? v - 65536 : v;
}

void check_record(const sat_table &t, int s, const uint8_t *r) {
    FUZZ_CHECK(t.sat_id[s] == r[0]);
    FUZZ_CHECK(t.sat_number_of_samples[s] == r[1]);
    FUZZ_CHECK(t.sat_type[s] == ((r[0] == 0 || r[0] == 255) ? 0 : r[2]));
    FUZZ_CHECK(t.sat_priority[s] == r[3]);
    FUZZ_CHECK(t.sat_fw_version[s] == r[4]);
    FUZZ_CHECK(t.sat_float_array[s] == r[5]);
    for (int n = 0; n < 8; ++n) {
        FUZZ_CHECK(t.sat_ch_mode[s][n] == r[9 + n]);
        for (int k = 0; k < 3; ++k) {
            FUZZ_CHECK(t.sat_ch_offsets[k][s][n] == word(r + 17 + 16 * k + 2 * n));
            FUZZ_CHECK(t.sat_cal_ref[k][s][n] == word(r + 65 + 32 * k + 4 * n));
            FUZZ_CHECK(t.sat_cal_val[k][s][n] == word(r + 65 + 32 * k + 4 * n + 2));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write_file(sat_table_path, data, size);
    const std::optional<sat_table> result = read_sat_table();

    if (size < static_cast<size_t>(sat_table_size)) {
        FUZZ_CHECK(!result);
        return 0;
    }
    FUZZ_CHECK(result.has_value());
    for (int s = 0; s < sat_count; ++s) check_record(*result, s, data + sat_record_size * s);
    return 0;
}
