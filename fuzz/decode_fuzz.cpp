// The '?'-separated argument lists of the satellite configuration module:
// any text through every parser. Each field takes the characters up to the
// next '?', cut to its width, and stays terminated; extra fields are ignored
// and missing ones stay empty. The generator then writes the parsed fields
// to a configuration file, and the reader gives back the same numbers and
// labels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "sat_cfg.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

// The fields of the list as a reference splits them.
std::string fields_of(const char *text, int count, size_t width, std::string *out) {
    const char *c = text;
    for (int i = 0; i < count; ++i) {
        std::string f;
        while (*c != '\0' && *c != '?') f += *c++;
        if (*c == '?') ++c;
        out[i] = f.substr(0, width);
    }
    return std::string(c);
}

template <int N>
void check_fields(const char *text, char (*fields)[N], int count) {
    std::string want[64];
    fields_of(text, count, N - 1, want);
    for (int i = 0; i < count; ++i) {
        FUZZ_CHECK(std::memchr(fields[i], '\0', N) != nullptr);
        FUZZ_CHECK(want[i] == fields[i]);
    }
}

// The generator names the file after the type field's text; the round trip
// is checked when that text is a plain type number the reader would print.
bool canonical_type(const char *field, unsigned char *type) {
    const int v = std::atoi(field);
    char printed[8];
    std::snprintf(printed, sizeof printed, "%d", v);
    if (v < 0 || v > 255 || std::strcmp(printed, field) != 0) return false;
    *type = static_cast<unsigned char>(v);
    return true;
}

void check_generated_file() {
    char details[17][text_field_size];
    char labels[8][sat_label_size];
    std::memcpy(details, array_details, sizeof details);
    std::memcpy(labels, array_labels, sizeof labels);
    const int result = genera_sat_config_file("3", "short", "description", array_details, array_offset, array_cal,
                                              array_cal_ref, array_rotomedia, array_fune, array_labels);
    unsigned char type;
    if (result != SAT_CFG_OK || !canonical_type(details[8], &type)) return;

    char short_descr[sat_descr_size];
    char descr[sat_descr_size];
    char back_details[17][text_field_size] = {};
    char back_labels[8][sat_label_size] = {};
    FUZZ_CHECK(read_sat_config_file("3", type, short_descr, descr, back_details, back_labels) == SAT_CFG_OK);
    for (int i : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11}) {
        char want[16];
        std::snprintf(want, sizeof want, "%d", std::atoi(details[i]));
        FUZZ_CHECK(std::strncmp(want, back_details[i], text_field_size - 1) == 0);
    }
    for (int n = 0; n < 8; ++n) FUZZ_CHECK(std::strcmp(labels[n], back_labels[n]) == 0);
    FUZZ_CHECK(std::strcmp(short_descr, "short") == 0 && std::strcmp(descr, "description") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *line = text.c_str();  // a NUL inside ends the list, as in argv
    reset_process_tables();

    FUZZ_CHECK(decode_details(line, array_details) == 0);
    check_fields(line, array_details, 17);
    FUZZ_CHECK(decode_offset(line, array_offset) == 0);
    check_fields(line, &array_offset[0][0], 48);
    FUZZ_CHECK(decode_cal(line, array_cal) == 0);
    check_fields(line, &array_cal[0][0], 48);
    FUZZ_CHECK(decode_cal_ref(line, array_cal_ref) == 0);
    check_fields(line, array_cal_ref, 6);
    FUZZ_CHECK(decode_rotomedia(line, array_rotomedia) == 0);
    check_fields(line, array_rotomedia, 4);
    FUZZ_CHECK(decode_fune(line, array_fune) == 0);
    check_fields(line, array_fune, 8);
    FUZZ_CHECK(decode_modes(line, array_modes) == 0);
    check_fields(line, array_modes, 8);
    FUZZ_CHECK(decode_labels(line, array_labels) == 0);
    check_fields(line, array_labels, 8);

    check_generated_file();
    return 0;
}
