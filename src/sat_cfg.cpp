// Satellite configuration module: per-satellite libconfig files under
// /home/qor/sat/, the updaters of the satellite table and of the fune and
// rotomedia file, and the '?'-separated argument parsers that feed them.
//
// Every text field and label is read and written within its fixed width:
// a field that does not fit is cut, never overflowed. Every function that
// opens a libconfig object releases it before it returns (each public
// function is init / worker / destroy). Files are rewritten through a
// temporary beside them and a rename, so a failed write leaves the earlier
// file whole instead of a half-written one.
#include "sat_cfg.h"

#include <libconfig.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exchange/byte_functions.h"
#include "files/paths.h"
#include "logger_files/sat_table_layout.h"

using namespace linear;

char array_labels[8][sat_label_size];
char array_details[17][text_field_size];
char array_modes[8][text_field_size];
char array_offset[3][16][text_field_size];
char array_cal[3][16][text_field_size];
char array_cal_ref[6][text_field_size];
char array_rotomedia[4][text_field_size];
char array_fune[8][text_field_size];

namespace {

constexpr int field_chars = text_field_size - 1;  // 3
constexpr int label_chars = sat_label_size - 1;   // 39
constexpr int detail_count = 17;
constexpr int label_count = channels_per_module;
constexpr int words_per_mode = 2 * channels_per_module;  // 16 byte fields per mode row
constexpr int version_numbers = 3;                       // FW and HW hold 3 numbers each

// Detail fields (array_details).
constexpr int detail_fw = 0;
constexpr int detail_hw = detail_fw + version_numbers;  // 3
constexpr int detail_sn_high = detail_hw + version_numbers;  // 6
constexpr int detail_sn_low = detail_sn_high + 1;       // 7
constexpr int detail_type = detail_sn_low + 1;          // 8
constexpr int detail_cicle_num = detail_type + 1;       // 9
constexpr int detail_pr6 = detail_cicle_num + 1;        // 10
constexpr int detail_filter_freq = detail_pr6 + 1;      // 11
static_assert(detail_filter_freq < detail_count, "detail fields fit the table");

// SN text "QZ-DEV%05d": characters 6..7 and 8..10 are the two digit groups.
constexpr int sn_first_digit = 6;
constexpr int sn_high_chars = 2;
constexpr int sn_low_chars = 3;

// Fune and rotomedia file: 12-byte records, four FUNE values then two
// ROTOMEDIA values, 16-bit each.
constexpr int fune_values = 4;
constexpr int rotomedia_values = 2;
constexpr int f_r_rotomedia_at = 2 * fune_values;                        // 8
constexpr int f_r_record_size = f_r_rotomedia_at + 2 * rotomedia_values;  // 12
constexpr int sat_f_r_size = 221;
static_assert(sat_count * f_r_record_size <= sat_f_r_size, "records fit the file");

// Temporary beside a file being rewritten: its name and ".new".
constexpr int temp_name_size = 64;

const char *text_or_empty(const char *text) { return text ? text : ""; }

// Copies at most max_chars characters of src into dst and terminates it.
void copy_cut(char *dst, const char *src, int max_chars) {
    const size_t len = strnlen(text_or_empty(src), static_cast<size_t>(max_chars));
    std::memcpy(dst, text_or_empty(src), len);
    dst[len] = '\0';
}

// atoi of a text of any length, saturated at the int limits instead of
// overflowing.
int text_to_int(const char *text) {
    const long v = std::strtol(text_or_empty(text), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The satellite index a decimal text names, or -1 when it addresses no
// record (outside 0..15).
int sat_index_of(const char *text) {
    const int s = text_to_int(text);
    return (s >= 0 && s < sat_count) ? s : -1;
}

// atoi of a text field, read by its first 3 characters at most.
int field_value(const char *field) {
    char text[text_field_size];
    copy_cut(text, field, field_chars);
    return std::atoi(text);
}

unsigned char field_byte(const char *field) { return static_cast<unsigned char>(field_value(field) & 0xFF); }

// Prints a number into a text field; a longer text keeps its first 3 characters.
void print_field(char *field, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    copy_cut(field, text, field_chars);
}

// Appends characters of the list from *cursor up to the next '?' or the end
// of the text to a field of max_chars characters; excess characters are
// dropped. Leaves *cursor past the separator, or at the end of the text.
void take_field(const char **cursor, char *field, int max_chars) {
    size_t len = strnlen(field, static_cast<size_t>(max_chars));
    const char *c = *cursor;
    for (; *c != '\0' && *c != '?'; ++c)
        if (len < static_cast<size_t>(max_chars)) field[len++] = *c;
    field[len] = '\0';
    if (*c == '?') ++c;
    *cursor = c;
}

// Fills `count` fields in order from the list at *cursor.
template <int N>
void take_fields(const char **cursor, char (*fields)[N], int count) {
    for (int i = 0; i < count; ++i) take_field(cursor, fields[i], N - 1);
}

// Reads the first `size` bytes of a binary file into image: 0, or
// SAT_CFG_FILE when it cannot be opened, SAT_CFG_MISSING when it is shorter.
int read_image(const char *path, unsigned char *image, int size) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return SAT_CFG_FILE;
    int stored = 0;
    int c;
    while (stored < size && (c = std::fgetc(f)) != EOF) image[stored++] = static_cast<unsigned char>(c);
    std::fclose(f);
    return stored < size ? SAT_CFG_MISSING : SAT_CFG_OK;
}

bool temp_name_for(const char *path, char (&temp)[temp_name_size]) {
    const int n = std::snprintf(temp, sizeof temp, "%s.new", path);
    return n > 0 && n < temp_name_size;
}

// Replaces the file with the image: writes a temporary beside it and renames
// it over the file. 0, or SAT_CFG_NOT_WRITABLE with the file as it was.
int write_image(const char *path, const unsigned char *image, int size) {
    char temp[temp_name_size];
    if (!temp_name_for(path, temp)) return SAT_CFG_NOT_WRITABLE;
    FILE *f = std::fopen(temp, "wb");
    if (!f) return SAT_CFG_NOT_WRITABLE;
    const bool written = std::fwrite(image, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temp, path) != 0) {
        std::remove(temp);
        return SAT_CFG_NOT_WRITABLE;
    }
    return SAT_CFG_OK;
}

// Stores a 16-bit value carried by a low and a high text field, high byte first.
void put_word(unsigned char *at, const char *low_field, const char *high_field) {
    at[0] = field_byte(high_field);
    at[1] = field_byte(low_field);
}

// Composes the configuration file name of a satellite into a fresh buffer.
bool compose_name(const char *s_id, const char *type_text, char (&name)[sat_cfg_name_size]) {
    std::memset(name, 0, sizeof name);
    return genera_cfg_nomefile(s_id, type_text, name) == SAT_CFG_OK;
}

// Writes the configuration through a temporary beside the file.
int write_config(config_t *cfg, const char *name) {
    char temp[temp_name_size];
    if (!temp_name_for(name, temp)) return SAT_CFG_FILE;
    if (config_write_file(cfg, temp) != CONFIG_TRUE || std::rename(temp, name) != 0) {
        std::remove(temp);
        return SAT_CFG_FILE;
    }
    return SAT_CFG_OK;
}

// LABELS element n as a label: a missing or non-string element reads as
// empty, a longer one is cut to 39 characters.
void copy_labels(const config_setting_t *labels, char out[8][sat_label_size]) {
    for (int n = 0; n < label_count; ++n) copy_cut(out[n], config_setting_get_string_elem(labels, n), label_chars);
}

int add_int(config_setting_t *parent, const char *name, int value) {
    config_setting_t *s = config_setting_add(parent, name, CONFIG_TYPE_INT);
    return s && config_setting_set_int(s, value) == CONFIG_TRUE;
}

int add_string(config_setting_t *parent, const char *name, const char *value) {
    config_setting_t *s = config_setting_add(parent, name, CONFIG_TYPE_STRING);
    return s && config_setting_set_string(s, value) == CONFIG_TRUE;
}

// An array setting of `count` integers, atoi of the text fields.
int add_int_array(config_setting_t *parent, const char *name, const char (*fields)[text_field_size], int count) {
    config_setting_t *array = config_setting_add(parent, name, CONFIG_TYPE_ARRAY);
    if (!array) return 0;
    for (int i = 0; i < count; ++i)
        if (!add_int(array, nullptr, field_value(fields[i]))) return 0;
    return 1;
}

int build_tree(config_t *cfg, const char *s_id, const char *s_short_descr, const char *s_descr,
               char details[17][text_field_size], char offset[3][16][text_field_size],
               char cal[3][16][text_field_size], char cal_ref[6][text_field_size],
               char rotomedia[4][text_field_size], char fune[8][text_field_size],
               char labels[8][sat_label_size]) {
    config_setting_t *root = config_root_setting(cfg);
    if (!add_string(root, "VERSION", "1.0") || !add_string(root, "SHORT_DESCRIPTION", text_or_empty(s_short_descr)) ||
        !add_string(root, "DESCRIPTION", text_or_empty(s_descr)))
        return 0;

    config_setting_t *d = config_setting_add(root, "DETAILS", CONFIG_TYPE_GROUP);
    char sn[24];
    std::snprintf(sn, sizeof sn, "QZ-DEV%05d",
                  bytes_to_signed_integer(field_byte(details[detail_sn_high]), field_byte(details[detail_sn_low])));
    if (!d || !add_int(d, "ID", text_to_int(s_id)) || !add_int(d, "TYPE", field_value(details[detail_type])) ||
        !add_int(d, "CICLE_NUM", field_value(details[detail_cicle_num])) ||
        !add_int(d, "PR6", field_value(details[detail_pr6])) ||
        !add_int(d, "FILTER_FREQ", field_value(details[detail_filter_freq])) ||
        !add_int_array(d, "FW", details + detail_fw, version_numbers) ||
        !add_int_array(d, "HW", details + detail_hw, version_numbers) || !add_string(d, "SN", sn))
        return 0;

    config_setting_t *c = config_setting_add(root, "CALIBRATION", CONFIG_TYPE_GROUP);
    if (!c) return 0;
    char name[16];
    for (int k = 0; k < sat_cal_modes; ++k) {
        std::snprintf(name, sizeof name, "OFFSET_MODE_%d", k + 1);
        if (!add_int_array(c, name, offset[k], words_per_mode)) return 0;
    }
    for (int k = 0; k < sat_cal_modes; ++k) {
        std::snprintf(name, sizeof name, "CAL_MODE_%d", k + 1);
        if (!add_int_array(c, name, cal[k], words_per_mode)) return 0;
    }
    if (!add_int_array(c, "CAL_REF", cal_ref, 2 * sat_cal_modes) ||
        !add_int_array(c, "ROTOMEDIA", rotomedia, 2 * rotomedia_values) ||
        !add_int_array(c, "FUNE", fune, 2 * fune_values))
        return 0;

    config_setting_t *l = config_setting_add(root, "LABELS", CONFIG_TYPE_ARRAY);
    if (!l) return 0;
    char label[sat_label_size];
    for (int n = 0; n < label_count; ++n) {
        copy_cut(label, labels[n], label_chars);
        if (!add_string(l, nullptr, label)) return 0;
    }
    return 1;
}

// libconfig follows an "@include" directive at the start of a line and reads
// the path it names; its scanner ends the whole process when that path cannot
// be read (a folder, for one), and a pipe or a terminal would block it. The
// logger writes every satellite file whole and never with a directive, so a
// file that holds one is not a valid satellite configuration file: outside
// content must not choose what else is read.
bool has_include_directive(const char *name) {
    FILE *f = std::fopen(name, "r");
    if (!f) return false;  // config_read_file reports the file itself
    constexpr char directive[] = "@include";
    constexpr int directive_length = sizeof directive - 1;
    int matched = 0;  // characters of the directive matched after a line's blanks; -1: not a directive
    bool found = false;
    int c;
    while (!found && (c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            matched = 0;
        } else if (matched == 0 && (c == ' ' || c == '\t')) {
            // blanks before the directive
        } else if (matched >= 0 && c == directive[matched]) {
            found = ++matched == directive_length;
        } else {
            matched = -1;
        }
    }
    std::fclose(f);
    return found;
}

// Reads and parses a satellite configuration file: false when it cannot be
// read, is not valid syntax or pulls in another path.
bool read_config_file(config_t *cfg, const char *name) {
    return !has_include_directive(name) && config_read_file(cfg, name) == CONFIG_TRUE;
}

int update_config(config_t *cfg, const char *name, const char *s_short_descr, const char *s_descr,
                  char labels[8][sat_label_size]) {
    if (!read_config_file(cfg, name)) return SAT_CFG_FILE;
    config_setting_t *root = config_root_setting(cfg);
    config_setting_t *short_descr = config_setting_get_member(root, "SHORT_DESCRIPTION");
    config_setting_t *descr = config_setting_get_member(root, "DESCRIPTION");
    config_setting_t *l = config_setting_get_member(root, "LABELS");
    if (!short_descr || !descr || !l) return SAT_CFG_MISSING;
    // A setting or element of another type keeps its value; set_string refuses it.
    config_setting_set_string(short_descr, text_or_empty(s_short_descr));
    config_setting_set_string(descr, text_or_empty(s_descr));
    char label[sat_label_size];
    for (int n = 0; n < label_count; ++n) {
        if (!config_setting_get_elem(l, n)) continue;
        copy_cut(label, labels[n], label_chars);
        config_setting_set_string_elem(l, n, label);
    }
    return write_config(cfg, name);
}

int read_config(config_t *cfg, const char *name, char *s_short_descr, char *s_descr,
                char details[17][text_field_size], char labels[8][sat_label_size]) {
    if (!read_config_file(cfg, name)) return SAT_CFG_FILE;
    config_setting_t *root = config_root_setting(cfg);
    const char *text = nullptr;
    if (s_short_descr)
        copy_cut(s_short_descr, config_setting_lookup_string(root, "SHORT_DESCRIPTION", &text) ? text : "--",
                 sat_descr_size - 1);
    if (s_descr)
        copy_cut(s_descr, config_setting_lookup_string(root, "DESCRIPTION", &text) ? text : "--",
                 sat_descr_size - 1);

    const config_setting_t *d = config_setting_get_member(root, "DETAILS");
    if (!d) return SAT_CFG_MISSING;
    const struct {
        const char *name;
        int field;
    } ints[] = {{"TYPE", detail_type}, {"CICLE_NUM", detail_cicle_num}, {"PR6", detail_pr6},
                {"FILTER_FREQ", detail_filter_freq}};
    for (const auto &i : ints) {
        int v;
        if (config_setting_lookup_int(d, i.name, &v)) print_field(details[i.field], v);
    }

    const config_setting_t *fw = config_setting_get_member(d, "FW");
    const config_setting_t *hw = config_setting_get_member(d, "HW");
    if (!fw || !hw) return SAT_CFG_MISSING;
    for (int i = 0; i < version_numbers; ++i) {
        print_field(details[detail_fw + i], config_setting_get_int_elem(fw, i));
        print_field(details[detail_hw + i], config_setting_get_int_elem(hw, i));
    }

    if (config_setting_lookup_string(d, "SN", &text)) {
        // A split of the printed digits; a shorter SN gives what it has.
        const size_t len = std::strlen(text);
        const char *high = len > sn_first_digit ? text + sn_first_digit : "";
        const char *low = len > sn_first_digit + sn_high_chars ? text + sn_first_digit + sn_high_chars : "";
        copy_cut(details[detail_sn_high], high, sn_high_chars);
        copy_cut(details[detail_sn_low], low, sn_low_chars);
    }

    const config_setting_t *l = config_setting_get_member(root, "LABELS");
    if (!l) return SAT_CFG_MISSING;
    copy_labels(l, labels);
    return SAT_CFG_OK;
}

int read_labels_config(config_t *cfg, const char *name, char labels[8][sat_label_size]) {
    if (!read_config_file(cfg, name)) return SAT_CFG_FILE;
    const config_setting_t *l = config_setting_get_member(config_root_setting(cfg), "LABELS");
    if (!l) return SAT_CFG_MISSING;
    copy_labels(l, labels);
    return SAT_CFG_OK;
}

}  // namespace

int genera_cfg_nomefile(const char *s_id, const char *sat_type, char *dest_string) {
    const size_t used = strnlen(dest_string, sat_cfg_name_size);
    char name[sat_cfg_name_size];
    const int n = std::snprintf(name, sizeof name, "%s%s_%s.cfg", sat_cfg_prefix, text_or_empty(s_id),
                                text_or_empty(sat_type));
    if (n < 0 || used + static_cast<size_t>(n) >= static_cast<size_t>(sat_cfg_name_size)) return SAT_CFG_BAD_INDEX;
    std::memcpy(dest_string + used, name, static_cast<size_t>(n) + 1);
    return SAT_CFG_OK;
}

int read_sat_conf_file_label(int id, unsigned char sat_type, char array_labels[8][sat_label_size]) {
    char s_id[16];
    char s_type[8];
    std::snprintf(s_id, sizeof s_id, "%d", id);
    std::snprintf(s_type, sizeof s_type, "%u", static_cast<unsigned>(sat_type));
    char name[sat_cfg_name_size];
    if (!compose_name(s_id, s_type, name)) return SAT_CFG_BAD_INDEX;

    config_t cfg;
    config_init(&cfg);
    const int result = read_labels_config(&cfg, name, array_labels);
    config_destroy(&cfg);
    return result;
}

int genera_sat_config_file(const char *s_id, const char *s_short_descr, const char *s_descr,
                           char array_details[17][text_field_size], char array_offset[3][16][text_field_size],
                           char array_cal[3][16][text_field_size], char array_cal_ref[6][text_field_size],
                           char array_rotomedia[4][text_field_size], char array_fune[8][text_field_size],
                           char array_labels[8][sat_label_size]) {
    char type_text[text_field_size];
    copy_cut(type_text, array_details[detail_type], field_chars);
    char name[sat_cfg_name_size];
    if (!compose_name(s_id, type_text, name)) return SAT_CFG_BAD_INDEX;

    config_t cfg;
    config_init(&cfg);
    int result = SAT_CFG_FILE;
    if (build_tree(&cfg, s_id, s_short_descr, s_descr, array_details, array_offset, array_cal, array_cal_ref,
                   array_rotomedia, array_fune, array_labels))
        result = write_config(&cfg, name);
    config_destroy(&cfg);
    return result;
}

int update_sat_config_file(const char *s_id, const char *s_sat_type, const char *s_short_descr,
                           const char *s_descr, char array_labels[8][sat_label_size]) {
    char name[sat_cfg_name_size];
    if (!compose_name(s_id, s_sat_type, name)) return SAT_CFG_BAD_INDEX;

    config_t cfg;
    config_init(&cfg);
    const int result = update_config(&cfg, name, s_short_descr, s_descr, array_labels);
    config_destroy(&cfg);
    return result;
}

int read_sat_config_file(const char *s_id, unsigned char sat_type, char *s_short_descr, char *s_descr,
                         char array_details[17][text_field_size], char array_labels[8][sat_label_size]) {
    char s_type[8];
    std::snprintf(s_type, sizeof s_type, "%u", static_cast<unsigned>(sat_type));
    char name[sat_cfg_name_size];
    if (!compose_name(s_id, s_type, name)) return SAT_CFG_BAD_INDEX;

    config_t cfg;
    config_init(&cfg);
    const int result = read_config(&cfg, name, s_short_descr, s_descr, array_details, array_labels);
    config_destroy(&cfg);
    return result;
}

int update_file_sat_qor(const char *id_sat, const char *sat_type, char buff_offset[3][16][text_field_size],
                        char buff_cal[3][16][text_field_size], char buff_cal_ref[6][text_field_size],
                        char mode[8][text_field_size]) {
    const int s = sat_index_of(id_sat);
    if (s < 0) return SAT_CFG_BAD_INDEX;
    const unsigned char type = static_cast<unsigned char>(text_to_int(sat_type) & 0xFF);
    unsigned char image[sat_table_size];
    const int read = read_image(sat_table_path, image, sat_table_size);
    if (read != SAT_CFG_OK) return read;

    unsigned char *r = image + sat_record_size * s;
    for (int n = 0; n < channels_per_module; ++n) {
        r[sat_rec_modes + n] = field_byte(mode[n]);
        for (int k = 0; k < sat_cal_modes; ++k) {
            put_word(r + sat_offset_at(k, n), buff_offset[k][2 * n], buff_offset[k][2 * n + 1]);
            put_word(r + sat_cal_at(k, n), buff_cal_ref[2 * k], buff_cal_ref[2 * k + 1]);
            put_word(r + sat_cal_at(k, n) + 2, buff_cal[k][2 * n], buff_cal[k][2 * n + 1]);
        }
    }
    r[sat_rec_type] = type;
    r[sat_rec_id] = static_cast<unsigned char>(s + 1);
    return write_image(sat_table_path, image, sat_table_size);
}

int update_mode_file_sat_qor(const char *id_sat, char mode[8][text_field_size]) {
    const int s = sat_index_of(id_sat);
    if (s < 0) return SAT_CFG_BAD_INDEX;
    unsigned char image[sat_table_size];
    const int read = read_image(sat_table_path, image, sat_table_size);
    if (read != SAT_CFG_OK) return read;

    unsigned char *r = image + sat_record_size * s;
    for (int n = 0; n < channels_per_module; ++n) r[sat_rec_modes + n] = field_byte(mode[n]);
    return write_image(sat_table_path, image, sat_table_size);
}

int update_file_sat_f_r(const char *id_sat, char array_fune[8][text_field_size],
                        char array_rotomedia[4][text_field_size]) {
    const int s = sat_index_of(id_sat);
    if (s < 0) return SAT_CFG_BAD_INDEX;
    unsigned char image[sat_f_r_size];
    const int read = read_image(sat_f_r_path, image, sat_f_r_size);
    if (read != SAT_CFG_OK) return read;

    unsigned char *r = image + f_r_record_size * s;
    for (int v = 0; v < fune_values; ++v) put_word(r + 2 * v, array_fune[2 * v], array_fune[2 * v + 1]);
    for (int v = 0; v < rotomedia_values; ++v)
        put_word(r + f_r_rotomedia_at + 2 * v, array_rotomedia[2 * v], array_rotomedia[2 * v + 1]);
    return write_image(sat_f_r_path, image, sat_f_r_size);
}

int decode_details(const char *line_argument, char array_details[17][text_field_size]) {
    const char *cursor = text_or_empty(line_argument);
    take_fields(&cursor, array_details, detail_count);
    return 0;
}

int decode_offset(const char *line_argument, char array_offset[3][16][text_field_size]) {
    const char *cursor = text_or_empty(line_argument);
    for (int k = 0; k < sat_cal_modes; ++k) take_fields(&cursor, array_offset[k], words_per_mode);
    return 0;
}

int decode_cal(const char *line_argument, char array_cal[3][16][text_field_size]) {
    const char *cursor = text_or_empty(line_argument);
    for (int k = 0; k < sat_cal_modes; ++k) take_fields(&cursor, array_cal[k], words_per_mode);
    return 0;
}

int decode_cal_ref(const char *line_argument, char array_cal_ref[6][text_field_size]) {
    const char *cursor = text_or_empty(line_argument);
    take_fields(&cursor, array_cal_ref, 2 * sat_cal_modes);
    return 0;
}

int decode_rotomedia(const char *line_argument, char array_rotomedia[4][text_field_size]) {
    const char *cursor = text_or_empty(line_argument);
    take_fields(&cursor, array_rotomedia, 2 * rotomedia_values);
    return 0;
}

int decode_fune(const char *line_argument, char array_fune[8][text_field_size]) {
    const char *cursor = text_or_empty(line_argument);
    take_fields(&cursor, array_fune, 2 * fune_values);
    return 0;
}

int decode_modes(const char *line_argument, char array_modes[8][text_field_size]) {
    const char *cursor = text_or_empty(line_argument);
    take_fields(&cursor, array_modes, channels_per_module);
    return 0;
}

int decode_labels(const char *line_argument, char array_labels[8][sat_label_size]) {
    const char *cursor = text_or_empty(line_argument);
    take_fields(&cursor, array_labels, label_count);
    return 0;
}
