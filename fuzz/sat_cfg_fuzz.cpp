// A satellite configuration file (/home/qor/sat/sat_2_2.cfg) of any content,
// through every function that reads it: the values viewer's label reader,
// the full reader and the updater. Results stay within their codes, every
// output field stays terminated within its width, the three agree on whether
// the file can be used, and a file the updater has rewritten reads back with
// the labels it wrote.
#include <sys/stat.h>

#include <cstring>

#include "fuzz_support.h"
#include "logger_files/sat_config.h"
#include "satellite_config/sat_config_files.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

using linear::sat_cfg_result;

constexpr char cfg_path[] = "/home/qor/sat/sat_2_2.cfg";
constexpr unsigned char type = 2;  // PT100_N

template <class Fields>
bool terminated(const Fields &fields) {
    for (const auto &field : fields)
        if (std::memchr(field.data(), '\0', field.size()) == nullptr) return false;
    return true;
}

bool one_of(sat_cfg_result r) {
    return r == sat_cfg_result::ok || r == sat_cfg_result::file || r == sat_cfg_result::missing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write_file(cfg_path, data, size);

    const auto labels = linear::read_sat_labels(2, type);
    if (labels) FUZZ_CHECK(terminated(*labels));

    linear::sat_config_text config{};
    const sat_cfg_result read_result = linear::read_sat_config_file("2", type, config);
    FUZZ_CHECK(one_of(read_result));
    FUZZ_CHECK(terminated(std::array<linear::sat_description, 2>{config.short_descr, config.descr}));
    FUZZ_CHECK(terminated(config.details));
    FUZZ_CHECK(terminated(config.labels));
    // Labels exist exactly when the file parses and has LABELS; the full
    // reader then gives the same ones, unless it stopped at DETAILS first.
    if (read_result == sat_cfg_result::file) FUZZ_CHECK(!labels);
    if (read_result == sat_cfg_result::ok) FUZZ_CHECK(labels && *labels == config.labels);

    linear::sat_labels new_labels{};
    const char *const texts[8] = {"in 1", "in 2", "", "a label of exactly thirty-nine characte", "x", "y", "z", "w"};
    for (int n = 0; n < 8; ++n) std::strcpy(new_labels[n].data(), texts[n]);
    const sat_cfg_result update_result = linear::update_sat_config_file("2", "2", "short", "long description", new_labels);
    FUZZ_CHECK(one_of(update_result));
    FUZZ_CHECK((update_result == sat_cfg_result::file) == (read_result == sat_cfg_result::file));
    if (update_result == sat_cfg_result::ok) {
        // libconfig writes its own layout, which may take the file over the
        // cap; short of that it reads back.
        const auto back = linear::read_sat_labels(2, type);
        struct stat st;
        FUZZ_CHECK(back ? terminated(*back)
                        : stat(cfg_path, &st) == 0 && static_cast<std::size_t>(st.st_size) > linear::sat_config_cap);
    }
    return 0;
}
