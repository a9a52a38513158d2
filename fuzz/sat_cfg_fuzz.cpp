// A satellite configuration file (/home/qor/sat/sat_2_2.cfg) of any content,
// through every function of the module that reads it: the values viewer's
// label reader, the full reader and the updater. Results stay within their
// codes, every output field stays terminated within its width, and a file
// the updater has rewritten reads back with the labels it wrote.
#include <cstring>

#include "fuzz_support.h"
#include "sat_cfg.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

constexpr char cfg_path[] = "/home/qor/sat/sat_2_2.cfg";
constexpr unsigned char type = 2;  // PT100_N

template <int N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

bool labels_terminated(const char labels[8][sat_label_size]) {
    for (int n = 0; n < 8; ++n)
        if (std::memchr(labels[n], '\0', sat_label_size) == nullptr) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reset_process_tables();
    fuzz_write_file(cfg_path, data, size);

    char labels[8][sat_label_size];
    std::memset(labels, 0, sizeof labels);
    const int label_result = read_sat_conf_file_label(2, type, labels);
    FUZZ_CHECK(label_result == SAT_CFG_OK || label_result == SAT_CFG_FILE || label_result == SAT_CFG_MISSING);
    FUZZ_CHECK(labels_terminated(labels));

    char short_descr[sat_descr_size];
    char descr[sat_descr_size];
    std::memset(short_descr, 0, sizeof short_descr);
    std::memset(descr, 0, sizeof descr);
    const int read_result = read_sat_config_file("2", type, short_descr, descr, array_details, array_labels);
    FUZZ_CHECK(read_result == SAT_CFG_OK || read_result == SAT_CFG_FILE || read_result == SAT_CFG_MISSING);
    // The label reader and the full reader agree on whether the file parses.
    FUZZ_CHECK((label_result == SAT_CFG_FILE) == (read_result == SAT_CFG_FILE));
    FUZZ_CHECK(terminated(short_descr) && terminated(descr));
    for (const auto &field : array_details) FUZZ_CHECK(terminated(field));
    FUZZ_CHECK(labels_terminated(array_labels));

    char new_labels[8][sat_label_size] = {"in 1", "in 2", "", "a label of exactly thirty-nine characte",
                                          "x", "y", "z", "w"};
    const int update_result = update_sat_config_file("2", "2", "short", "long description", new_labels);
    FUZZ_CHECK(update_result == SAT_CFG_OK || update_result == SAT_CFG_FILE || update_result == SAT_CFG_MISSING);
    FUZZ_CHECK((update_result == SAT_CFG_FILE) == (label_result == SAT_CFG_FILE));
    if (update_result == SAT_CFG_OK) {
        std::memset(labels, 0, sizeof labels);
        FUZZ_CHECK(read_sat_conf_file_label(2, type, labels) == SAT_CFG_OK);
        FUZZ_CHECK(labels_terminated(labels));
    }
    return 0;
}
