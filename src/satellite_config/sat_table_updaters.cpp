// Read, change and replace cycles of the satellite table and of the fune and
// rotomedia file. Both store every 16-bit value high byte first, from a low
// and a high text field. The file is replaced whole through the file layer
// (temporary, fsync, rename), so a reader of the table sees the old record
// or the new one, never a cut file.
#include "satellite_config/sat_table_updaters.h"

#include <optional>
#include <string>

#include "files/read.h"
#include "files/replace.h"
#include "files/paths.h"
#include "logger_files/sat_table_layout.h"

namespace linear {

namespace {

static_assert(sat_cal_modes == cal_mode_count, "the lists carry every calibrated mode");

// Fune and rotomedia file: 12-byte records, four FUNE values then two
// ROTOMEDIA values, 16-bit each.
constexpr int fune_values = 4;
constexpr int rotomedia_values = 2;
constexpr int f_r_rotomedia_at = 2 * fune_values;                        // 8
constexpr int f_r_record_size = f_r_rotomedia_at + 2 * rotomedia_values;  // 12
constexpr int sat_f_r_size = 221;
static_assert(sat_count * f_r_record_size <= sat_f_r_size, "records fit the file");
static_assert(sat_fune().size() == 2 * fune_values && sat_rotomedia().size() == 2 * rotomedia_values,
              "two fields per value");

// The satellite index a decimal text names, or -1 when it addresses no
// record (outside 0..15).
int sat_index_of(const char *text) {
    const int s = text_to_int(text);
    return (s >= 0 && s < sat_count) ? s : -1;
}

// The read, change and replace cycle of record atoi(id_sat) of a binary
// file of file_size bytes: change(record, s) sets the record's bytes.
template <class Change>
sat_cfg_result update_record(const char *path, std::size_t file_size, int record_size, const char *id_sat,
                             Change change) {
    const int s = sat_index_of(id_sat);
    if (s < 0) return sat_cfg_result::bad_index;
    std::optional<std::string> image = read_file_start(path, file_size);
    if (!image) return sat_cfg_result::file;
    if (image->size() < file_size) return sat_cfg_result::missing;
    change(reinterpret_cast<unsigned char *>(&(*image)[record_size * s]), s);
    return replace_file(path, image->data(), image->size(), plain_new_file_mode) ? sat_cfg_result::ok
                                                                                 : sat_cfg_result::not_writable;
}

// Stores a 16-bit value carried by a low and a high text field, high byte first.
void put_word(unsigned char *at, const text_field &low, const text_field &high) {
    at[0] = field_byte(high);
    at[1] = field_byte(low);
}

}  // namespace

sat_cfg_result update_file_sat_qor(const char *id_sat, const char *sat_type, const sat_mode_words &buff_offset,
                                   const sat_mode_words &buff_cal, const sat_cal_refs &buff_cal_ref,
                                   const sat_modes &mode) {
    const unsigned char type = static_cast<unsigned char>(text_to_int(sat_type) & 0xFF);
    return update_record(sat_table_path, sat_table_size, sat_record_size, id_sat, [&](unsigned char *r, int s) {
        for (int n = 0; n < channels_per_module; ++n) {
            r[sat_rec_modes + n] = field_byte(mode[n]);
            for (int k = 0; k < sat_cal_modes; ++k) {
                put_word(r + sat_offset_at(k, n), mode_word(buff_offset, k, 2 * n),
                         mode_word(buff_offset, k, 2 * n + 1));
                put_word(r + sat_cal_at(k, n), buff_cal_ref[2 * k], buff_cal_ref[2 * k + 1]);
                put_word(r + sat_cal_at(k, n) + 2, mode_word(buff_cal, k, 2 * n), mode_word(buff_cal, k, 2 * n + 1));
            }
        }
        r[sat_rec_type] = type;
        r[sat_rec_id] = static_cast<unsigned char>(s + 1);
    });
}

sat_cfg_result update_mode_file_sat_qor(const char *id_sat, const sat_modes &mode) {
    return update_record(sat_table_path, sat_table_size, sat_record_size, id_sat, [&](unsigned char *r, int) {
        for (int n = 0; n < channels_per_module; ++n) r[sat_rec_modes + n] = field_byte(mode[n]);
    });
}

sat_cfg_result update_file_sat_f_r(const char *id_sat, const sat_fune &array_fune,
                                   const sat_rotomedia &array_rotomedia) {
    return update_record(sat_f_r_path, sat_f_r_size, f_r_record_size, id_sat, [&](unsigned char *r, int) {
        for (int v = 0; v < fune_values; ++v) put_word(r + 2 * v, array_fune[2 * v], array_fune[2 * v + 1]);
        for (int v = 0; v < rotomedia_values; ++v)
            put_word(r + f_r_rotomedia_at + 2 * v, array_rotomedia[2 * v], array_rotomedia[2 * v + 1]);
    });
}

}  // namespace linear
