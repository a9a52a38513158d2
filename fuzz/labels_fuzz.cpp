// Channel labels file (/home/qor/labels.lbl): any bytes. Line i labels
// channel index i; CR is dropped anywhere; a label keeps at most 255
// characters and stays NUL-terminated; lines after the 152nd are dropped.
#include <cstring>

#include "device_tables.h"
#include "fuzz_support.h"
#include "paths.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

unsigned char expected[cfg_data_size][label_size];
int expected_length[cfg_data_size];

void build_expected(const uint8_t *data, size_t size) {
    std::memset(expected, 0, sizeof expected);
    std::memset(expected_length, 0, sizeof expected_length);
    int channel = 0;
    for (size_t i = 0; i < size && channel < cfg_data_size; ++i) {
        if (data[i] == '\r') continue;
        if (data[i] == '\n') {
            ++channel;
            continue;
        }
        if (expected_length[channel] < label_size - 1) expected[channel][expected_length[channel]++] = data[i];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reset_process_tables();
    fuzz_write_file(labels_path, data, size);
    FUZZ_CHECK(read_labels() == 1);
    build_expected(data, size);
    for (int i = 0; i < cfg_data_size; ++i) {
        const unsigned char *label = channels_label[i / channels_per_module][i % channels_per_module];
        FUZZ_CHECK(std::memcmp(label, expected[i], static_cast<size_t>(expected_length[i])) == 0);
        FUZZ_CHECK(label[expected_length[i]] == '\0');
    }
    return 0;
}
