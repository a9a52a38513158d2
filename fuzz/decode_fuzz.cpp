// The '?'-separated argument lists of the satellite configuration module:
// any text through the list parser, in the shape of every list. Each field
// takes the characters up to the next '?', cut to its width, and stays
// terminated; extra fields are ignored and missing ones stay empty. The
// generator then writes the parsed fields to a configuration file, and the
// reader gives back the same numbers and labels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "satellite_config/sat_config_files.h"
#include "satellite_config/text_lists.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

using linear::sat_cfg_result;

// The fields of the list as a reference splits them.
template <class List>
void check_fields(const char *text, const List &list) {
    const char *c = text;
    for (const auto &field : list) {
        std::string f;
        while (*c != '\0' && *c != '?') f += *c++;
        if (*c == '?') ++c;
        FUZZ_CHECK(std::memchr(field.data(), '\0', field.size()) != nullptr);
        FUZZ_CHECK(f.substr(0, field.size() - 1) == field.data());
    }
}

template <class List>
List parsed_and_checked(const char *line) {
    const List list = linear::decode_list<List>(line);
    check_fields(line, list);
    return list;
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

void check_generated_file(const linear::sat_config_lists &lists) {
    const sat_cfg_result result = linear::genera_sat_config_file("3", "short", "description", lists);
    unsigned char type;
    if (result != sat_cfg_result::ok || !canonical_type(lists.details[8].data(), &type)) return;

    linear::sat_config_text back{};
    FUZZ_CHECK(linear::read_sat_config_file("3", type, back) == sat_cfg_result::ok);
    for (int i : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11}) {
        char want[16];
        std::snprintf(want, sizeof want, "%d", std::atoi(lists.details[i].data()));
        FUZZ_CHECK(std::strncmp(want, back.details[i].data(), linear::text_field_size - 1) == 0);
    }
    FUZZ_CHECK(back.labels == lists.labels);
    FUZZ_CHECK(std::strcmp(back.short_descr.data(), "short") == 0 &&
               std::strcmp(back.descr.data(), "description") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *line = text.c_str();  // a NUL inside ends the list, as in argv

    linear::sat_config_lists lists;
    lists.details = parsed_and_checked<linear::sat_details>(line);
    lists.offset = parsed_and_checked<linear::sat_mode_words>(line);
    lists.cal = lists.offset;
    lists.cal_ref = parsed_and_checked<linear::sat_cal_refs>(line);
    lists.rotomedia = parsed_and_checked<linear::sat_rotomedia>(line);
    lists.fune = parsed_and_checked<linear::sat_fune>(line);
    parsed_and_checked<linear::sat_modes>(line);
    lists.labels = parsed_and_checked<linear::sat_labels>(line);

    check_generated_file(lists);
    return 0;
}
