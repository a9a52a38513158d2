// Read, change and replace cycles of the satellite table and of the fune and
// rotomedia file. Both store every 16-bit value high byte first, from a low
// and a high text field.
#include "satellite_config/sat_table_updaters.h"

#include <cstdio>

#include "paths.h"
#include "sat_table_layout.h"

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

// Reads the first size bytes of a binary file into image: ok, or file when
// it cannot be opened, missing when it is shorter.
sat_cfg_result read_image(const char *path, unsigned char *image, int size) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return sat_cfg_result::file;
    int stored = 0;
    int c;
    while (stored < size && (c = std::fgetc(f)) != EOF) image[stored++] = static_cast<unsigned char>(c);
    std::fclose(f);
    return stored < size ? sat_cfg_result::missing : sat_cfg_result::ok;
}

// Replaces the file with the image through a temporary beside it.
sat_cfg_result write_image(const char *path, const unsigned char *image, int size) {
    char temp[64];
    const int n = std::snprintf(temp, sizeof temp, "%s.new", path);
    if (n < 0 || n >= static_cast<int>(sizeof temp)) return sat_cfg_result::not_writable;
    FILE *f = std::fopen(temp, "wb");
    if (!f) return sat_cfg_result::not_writable;
    const bool written = std::fwrite(image, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temp, path) != 0) {
        std::remove(temp);
        return sat_cfg_result::not_writable;
    }
    return sat_cfg_result::ok;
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
    const int s = sat_index_of(id_sat);
    if (s < 0) return sat_cfg_result::bad_index;
    const unsigned char type = static_cast<unsigned char>(text_to_int(sat_type) & 0xFF);
    unsigned char image[sat_table_size];
    const sat_cfg_result read = read_image(sat_table_path, image, sat_table_size);
    if (read != sat_cfg_result::ok) return read;

    unsigned char *r = image + sat_record_size * s;
    for (int n = 0; n < channels_per_module; ++n) {
        r[sat_rec_modes + n] = field_byte(mode[n]);
        for (int k = 0; k < sat_cal_modes; ++k) {
            put_word(r + sat_offset_at(k, n), mode_word(buff_offset, k, 2 * n), mode_word(buff_offset, k, 2 * n + 1));
            put_word(r + sat_cal_at(k, n), buff_cal_ref[2 * k], buff_cal_ref[2 * k + 1]);
            put_word(r + sat_cal_at(k, n) + 2, mode_word(buff_cal, k, 2 * n), mode_word(buff_cal, k, 2 * n + 1));
        }
    }
    r[sat_rec_type] = type;
    r[sat_rec_id] = static_cast<unsigned char>(s + 1);
    return write_image(sat_table_path, image, sat_table_size);
}

sat_cfg_result update_mode_file_sat_qor(const char *id_sat, const sat_modes &mode) {
    const int s = sat_index_of(id_sat);
    if (s < 0) return sat_cfg_result::bad_index;
    unsigned char image[sat_table_size];
    const sat_cfg_result read = read_image(sat_table_path, image, sat_table_size);
    if (read != sat_cfg_result::ok) return read;

    unsigned char *r = image + sat_record_size * s;
    for (int n = 0; n < channels_per_module; ++n) r[sat_rec_modes + n] = field_byte(mode[n]);
    return write_image(sat_table_path, image, sat_table_size);
}

sat_cfg_result update_file_sat_f_r(const char *id_sat, const sat_fune &array_fune,
                                   const sat_rotomedia &array_rotomedia) {
    const int s = sat_index_of(id_sat);
    if (s < 0) return sat_cfg_result::bad_index;
    unsigned char image[sat_f_r_size];
    const sat_cfg_result read = read_image(sat_f_r_path, image, sat_f_r_size);
    if (read != sat_cfg_result::ok) return read;

    unsigned char *r = image + f_r_record_size * s;
    for (int v = 0; v < fune_values; ++v) put_word(r + 2 * v, array_fune[2 * v], array_fune[2 * v + 1]);
    for (int v = 0; v < rotomedia_values; ++v)
        put_word(r + f_r_rotomedia_at + 2 * v, array_rotomedia[2 * v], array_rotomedia[2 * v + 1]);
    return write_image(sat_f_r_path, image, sat_f_r_size);
}

}  // namespace linear
