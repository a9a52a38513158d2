// Channel labels file (/home/qor/labels.lbl): any bytes. Line i labels
// channel index i; CR is dropped anywhere; a label keeps at most 255
// characters and stays NUL-terminated; lines after the 152nd are dropped.
#include <cstring>

#include "files/paths.h"
#include "fuzz_support.h"
#include "logger_files/labels.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

using namespace linear;

unsigned char expected[channel_count][label_size];
int expected_length[channel_count];

void build_expected(const uint8_t *data, size_t size) {
    std::memset(expected, 0, sizeof expected);
    std::memset(expected_length, 0, sizeof expected_length);
    int channel = 0;
    for (size_t i = 0; i < size && channel < channel_count; ++i) {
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
    fuzz_write_file(labels_path, data, size);
    const std::optional<channel_labels> labels = read_labels();
    FUZZ_CHECK(labels.has_value());
    build_expected(data, size);
    for (int i = 0; i < channel_count; ++i) {
        const char *label = labels->of_index(i);
        FUZZ_CHECK(std::memcmp(label, expected[i], static_cast<size_t>(expected_length[i])) == 0);
        FUZZ_CHECK(label[expected_length[i]] == '\0');
    }
    return 0;
}
