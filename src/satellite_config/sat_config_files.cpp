// Generator, updater and full reader of the satellites' configuration files.
// Every text field and label is read and written within its fixed width: a
// field that does not fit is cut, never overflowed. Every function that
// opens a libconfig object releases it before it returns. Files are read
// through logger_files/sat_config (whole, within its cap) and replaced whole
// through the file layer.
#include "satellite_config/sat_config_files.h"

#include <libconfig.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exchange/byte_functions.h"
#include "files/replace.h"

namespace linear {

namespace {

// Three entry points share one course: compose the file name, set up a libconfig tree, hand it to
// a helper, destroy the tree and return the helper's result. Generation builds the tree from text
// fields, while updating and reading load it from the existing file. Generation and updating both
// end in the same whole-file write, reached only once the tree is complete. The detail indexes
// below tie positions in the flat details list to named settings, so the builder and the reader
// must use the same ones.
constexpr int version_numbers = 3;  // FW and HW hold 3 numbers each

// Detail fields (sat_details).
constexpr int detail_fw = 0;
constexpr int detail_hw = detail_fw + version_numbers;       // 3
constexpr int detail_sn_high = detail_hw + version_numbers;  // 6
constexpr int detail_sn_low = detail_sn_high + 1;            // 7
constexpr int detail_type = detail_sn_low + 1;               // 8
constexpr int detail_cicle_num = detail_type + 1;            // 9
constexpr int detail_pr6 = detail_cicle_num + 1;             // 10
constexpr int detail_filter_freq = detail_pr6 + 1;           // 11
static_assert(detail_filter_freq < static_cast<int>(sat_details().size()), "detail fields fit the list");

// SN text "QZ-DEV%05d": characters 6..7 and 8..10 are the two digit groups.
constexpr int sn_first_digit = 6;
// Together the two groups cover the five digits that %05d pads to: "QZ-DEV01234" splits into "01"
// and "234".
constexpr int sn_high_chars = 2;
constexpr int sn_low_chars = 3;

// Stands in for a null pointer, which strnlen and memcpy must not be given.
const char *text_or_empty(const char *text) { return text ? text : ""; }

// Copies at most max_chars characters of src into dst and terminates it.
void copy_cut(char *dst, const char *src, std::size_t max_chars) {
    // strnlen stops at the limit, so a source field that fills its width without a terminator is
    // not read past its end.
    const std::size_t len = strnlen(text_or_empty(src), max_chars);
    std::memcpy(dst, text_or_empty(src), len);
    dst[len] = '\0';
}

// The configuration file name of a satellite, composed into a fresh buffer.
bool compose_name(const char *s_id, const char *type_text, char (&name)[sat_config_name_size]) {
    // The name is appended to what the buffer holds, so it has to start as an empty string.
    std::memset(name, 0, sizeof name);
    return append_sat_config_name(s_id, type_text, name);
}

// Replaces the file whole with the configuration's text, as libconfig
// writes it.
sat_cfg_result write_config(const config_t *cfg, const char *name) {
    char *text = nullptr;
    std::size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    if (!stream) return sat_cfg_result::file;
    // config_write returns no status, so a failed write to the stream can only show up in the
    // result of fclose below.
    config_write(cfg, stream);
    // The stream must be closed before text and size are used: open_memstream settles both only on
    // a flush or close.
    const bool written = std::fclose(stream) == 0;
    const bool replaced = written && replace_file(name, text, size, plain_new_file_mode);
    // The buffer belongs to the caller of open_memstream and is freed on the failure path too.
    std::free(text);
    return replaced ? sat_cfg_result::ok : sat_cfg_result::file;
}

// Name is null when the parent is an array, whose elements have no names. A refused add, such as a
// name already present in the group, gives a null setting and so false.
bool add_int(config_setting_t *parent, const char *name, int value) {
    config_setting_t *s = config_setting_add(parent, name, CONFIG_TYPE_INT);
    return s && config_setting_set_int(s, value) == CONFIG_TRUE;
}

bool add_string(config_setting_t *parent, const char *name, const char *value) {
    config_setting_t *s = config_setting_add(parent, name, CONFIG_TYPE_STRING);
    return s && config_setting_set_string(s, value) == CONFIG_TRUE;
}

// An array setting of count integers, atoi of the fields from first on.
bool add_int_array(config_setting_t *parent, const char *name, const text_field *first, int count) {
    config_setting_t *array = config_setting_add(parent, name, CONFIG_TYPE_ARRAY);
    if (!array) return false;
    for (int i = 0; i < count; ++i)
        if (!add_int(array, nullptr, field_value(first[i]))) return false;
    return true;
}

// Takes the count from the list's type, so a whole list is written without a length that could
// drift from it.
template <std::size_t N>
bool add_int_array(config_setting_t *parent, const char *name, const text_fields<N> &fields) {
    return add_int_array(parent, name, fields.data(), static_cast<int>(N));
}

// The && chain fixes the order of the settings in the file and stops at the first one that fails.
// A false result makes the caller give up the whole tree, so a half-filled group is not written.
bool build_details(config_setting_t *root, const char *s_id, const sat_details &details) {
    config_setting_t *d = config_setting_add(root, "DETAILS", CONFIG_TYPE_GROUP);
    char sn[24];
    std::snprintf(sn, sizeof sn, "QZ-DEV%05d",
                  bytes_to_signed_integer(field_byte(details[detail_sn_high]), field_byte(details[detail_sn_low])));
    return d && add_int(d, "ID", text_to_int(s_id)) && add_int(d, "TYPE", field_value(details[detail_type])) &&
           add_int(d, "CICLE_NUM", field_value(details[detail_cicle_num])) &&
           add_int(d, "PR6", field_value(details[detail_pr6])) &&
           add_int(d, "FILTER_FREQ", field_value(details[detail_filter_freq])) &&
           add_int_array(d, "FW", &details[detail_fw], version_numbers) &&
           add_int_array(d, "HW", &details[detail_hw], version_numbers) && add_string(d, "SN", sn);
}

// Writes all the offset arrays before the first calibration array, then the three flat lists. Each
// mode is passed as a pointer to its word 0, which relies on the words of one mode lying next to
// each other.
bool build_calibration(config_setting_t *root, const sat_config_lists &lists) {
    config_setting_t *c = config_setting_add(root, "CALIBRATION", CONFIG_TYPE_GROUP);
    if (!c) return false;
    char name[16];
    for (int k = 0; k < cal_mode_count; ++k) {
        // Setting names count from 1 while k counts from 0: k = 0 gives OFFSET_MODE_1.
        std::snprintf(name, sizeof name, "OFFSET_MODE_%d", k + 1);
        if (!add_int_array(c, name, &mode_word(lists.offset, k, 0), words_per_mode)) return false;
    }
    for (int k = 0; k < cal_mode_count; ++k) {
        std::snprintf(name, sizeof name, "CAL_MODE_%d", k + 1);
        if (!add_int_array(c, name, &mode_word(lists.cal, k, 0), words_per_mode)) return false;
    }
    return add_int_array(c, "CAL_REF", lists.cal_ref) && add_int_array(c, "ROTOMEDIA", lists.rotomedia) &&
           add_int_array(c, "FUNE", lists.fune);
}

// The settings tree in the order the logger's files have it.
bool build_tree(config_t *cfg, const char *s_id, const char *s_short_descr, const char *s_descr,
                const sat_config_lists &lists) {
    config_setting_t *root = config_root_setting(cfg);
    if (!add_string(root, "VERSION", "1.0") || !add_string(root, "SHORT_DESCRIPTION", text_or_empty(s_short_descr)) ||
        !add_string(root, "DESCRIPTION", text_or_empty(s_descr)) || !build_details(root, s_id, lists.details) ||
        !build_calibration(root, lists))
        return false;

    config_setting_t *l = config_setting_add(root, "LABELS", CONFIG_TYPE_ARRAY);
    if (!l) return false;
    char label[sat_label_size];
    for (const sat_label &text : lists.labels) {
        // The label may fill its field without a terminator, so libconfig gets a cut and
        // terminated copy.
        copy_cut(label, text.data(), sat_label_size - 1);
        if (!add_string(l, nullptr, label)) return false;
    }
    return true;
}

// Changes only the two descriptions and the labels; the other settings go back as they were
// loaded. The file is written anew from the tree, so comments in it are lost. A null description
// is stored as empty text.
sat_cfg_result update_config(config_t *cfg, const char *name, const char *s_short_descr, const char *s_descr,
                             const sat_labels &labels) {
    if (!load_sat_config(cfg, name)) return sat_cfg_result::file;
    config_setting_t *root = config_root_setting(cfg);
    config_setting_t *short_descr = config_setting_get_member(root, "SHORT_DESCRIPTION");
    config_setting_t *descr = config_setting_get_member(root, "DESCRIPTION");
    config_setting_t *l = config_setting_get_member(root, "LABELS");
    // All three settings are looked up before the first change, so a missing one leaves the file
    // on disk as it was.
    if (!short_descr || !descr || !l) return sat_cfg_result::missing;
    // A setting or element of another type keeps its value; set_string refuses it.
    config_setting_set_string(short_descr, text_or_empty(s_short_descr));
    config_setting_set_string(descr, text_or_empty(s_descr));
    char label[sat_label_size];
    for (int n = 0; n < sat_label_count; ++n) {
        // Labels past the end of the file's own list are skipped, not appended: with 5 elements in
        // LABELS, only labels 0 to 4 are stored.
        if (!config_setting_get_elem(l, n)) continue;
        copy_cut(label, labels[n].data(), sat_label_size - 1);
        config_setting_set_string_elem(l, n, label);
    }
    return write_config(cfg, name);
}

// One description: the setting's text cut to fit, or "--" when it is absent.
void read_description(const config_setting_t *root, const char *name, sat_description &out) {
    const char *text = nullptr;
    // The lookup also fails on a setting that is not a string, which therefore reads as "--" too.
    // The text found belongs to the tree, so it is copied out here.
    copy_cut(out.data(), config_setting_lookup_string(root, name, &text) ? text : "--", sat_descr_size - 1);
}

// Fills out step by step, so a missing result can leave it partly filled: without LABELS, the
// descriptions and details have already been stored. Absent descriptions, single numbers or SN are
// tolerated; DETAILS, FW, HW and LABELS are required.
sat_cfg_result read_config(config_t *cfg, const char *name, sat_config_text &out) {
    if (!load_sat_config(cfg, name)) return sat_cfg_result::file;
    config_setting_t *root = config_root_setting(cfg);
    read_description(root, "SHORT_DESCRIPTION", out.short_descr);
    read_description(root, "DESCRIPTION", out.descr);

    const config_setting_t *d = config_setting_get_member(root, "DETAILS");
    if (!d) return sat_cfg_result::missing;
    const struct {
        const char *name;
        int field;
    } ints[] = {{"TYPE", detail_type}, {"CICLE_NUM", detail_cicle_num}, {"PR6", detail_pr6},
                {"FILTER_FREQ", detail_filter_freq}};
    for (const auto &i : ints) {
        int v;
        // A number that is absent leaves its field as the caller passed it in.
        if (config_setting_lookup_int(d, i.name, &v)) print_field(out.details[i.field], v);
    }

    const config_setting_t *fw = config_setting_get_member(d, "FW");
    const config_setting_t *hw = config_setting_get_member(d, "HW");
    if (!fw || !hw) return sat_cfg_result::missing;
    // An element that is absent or not a number reads as 0, so an FW of [1, 2] gives 1, 2 and 0.
    for (int i = 0; i < version_numbers; ++i) {
        print_field(out.details[detail_fw + i], config_setting_get_int_elem(fw, i));
        print_field(out.details[detail_hw + i], config_setting_get_int_elem(hw, i));
    }

    const char *text = nullptr;
    if (config_setting_lookup_string(d, "SN", &text)) {
        // A split of the printed digits; a shorter SN gives what it has.
        const std::size_t len = std::strlen(text);
        // The length checks keep both pointers inside the text: "QZ-DEV7" has 7 characters and
        // gives "7" and an empty low part. The prefix itself is not compared, and characters after
        // the eleventh are ignored.
        const char *high = len > sn_first_digit ? text + sn_first_digit : "";
        const char *low = len > sn_first_digit + sn_high_chars ? text + sn_first_digit + sn_high_chars : "";
        copy_cut(out.details[detail_sn_high].data(), high, sn_high_chars);
        copy_cut(out.details[detail_sn_low].data(), low, sn_low_chars);
    }

    const config_setting_t *l = config_setting_get_member(root, "LABELS");
    if (!l) return sat_cfg_result::missing;
    copy_sat_labels(l, out.labels);
    return sat_cfg_result::ok;
}

}  // namespace

// Unlike compose_name, this does not clear the buffer first, so the caller must pass a terminated
// string. Taking the array by reference fixes its size at compile time.
sat_cfg_result genera_cfg_nomefile(const char *s_id, const char *sat_type, char (&dest_string)[sat_config_name_size]) {
    return append_sat_config_name(s_id, sat_type, dest_string) ? sat_cfg_result::ok : sat_cfg_result::name_too_long;
}

sat_cfg_result genera_sat_config_file(const char *s_id, const char *s_short_descr, const char *s_descr,
                                      const sat_config_lists &lists) {
    char type_text[text_field_size];
    // The type in the file name is the text of the TYPE detail field, copied so that it is
    // terminated even when the field is full.
    copy_cut(type_text, lists.details[detail_type].data(), text_field_size - 1);
    char name[sat_config_name_size];
    if (!compose_name(s_id, type_text, name)) return sat_cfg_result::name_too_long;

    config_t cfg;
    config_init(&cfg);
    // This result stands when the tree cannot be built; write_config is then not called and a file
    // already there is kept.
    sat_cfg_result result = sat_cfg_result::file;
    if (build_tree(&cfg, s_id, s_short_descr, s_descr, lists)) result = write_config(&cfg, name);
    config_destroy(&cfg);
    return result;
}

sat_cfg_result update_sat_config_file(const char *s_id, const char *s_sat_type, const char *s_short_descr,
                                      const char *s_descr, const sat_labels &labels) {
    char name[sat_config_name_size];
    if (!compose_name(s_id, s_sat_type, name)) return sat_cfg_result::name_too_long;

    config_t cfg;
    config_init(&cfg);
    // The helper returns early in several places; keeping init and destroy out here lets one
    // config_destroy cover them all.
    const sat_cfg_result result = update_config(&cfg, name, s_short_descr, s_descr, labels);
    config_destroy(&cfg);
    return result;
}

sat_cfg_result read_sat_config_file(const char *s_id, unsigned char sat_type, sat_config_text &config) {
    // An unsigned char prints as at most three digits, 255 being the largest, so the text always
    // fits.
    char type_text[8];
    std::snprintf(type_text, sizeof type_text, "%u", static_cast<unsigned>(sat_type));
    char name[sat_config_name_size];
    if (!compose_name(s_id, type_text, name)) return sat_cfg_result::name_too_long;

    config_t cfg;
    config_init(&cfg);
    const sat_cfg_result result = read_config(&cfg, name, config);
    // Destroying the tree frees its strings, which is why the helper copies text into config and
    // keeps no pointers.
    config_destroy(&cfg);
    return result;
}

}  // namespace linear
