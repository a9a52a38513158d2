// The plug-in's settings file (/var/www/plug-in/cfg/linear.cfg), read both
// ways: as the configuration page reads it (legacy form recognised up to 144
// bytes) and as the scaling loop reads it (always the current form). Bytes a
// short file does not supply read as zero; nothing past 2584 bytes counts.
// A table read back through the writer must come out bit for bit the same.
#include <cstring>

#include "fuzz_support.h"
#include "files/paths.h"
#include "files/replace.h"
#include "settings/settings_file.h"
#include "float_bits.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

using namespace linear;

unsigned char image[settings_file_size];
linear_settings read_back;

bool read_linear_cfg(bool recognise_legacy) {
    const std::optional<linear_settings> r = read_settings_file(recognise_legacy);
    if (r) read_back = *r;
    return r.has_value();
}

bool write_linear_cfg() {
    replacement_set files;
    return prepare_settings_file(files, read_back) && files.commit();
}

unsigned be32(int at) {
    return (unsigned(image[at]) << 24) | (unsigned(image[at + 1]) << 16) | (unsigned(image[at + 2]) << 8) |
           image[at + 3];
}

float be16(int at) {
    const int v = image[at] * 256 + image[at + 1];
    return static_cast<float>(v > 32767 ? v - 65536 : v);
}

void check_current() {
    const linear_settings &s = read_back;
    for (int k = 0; k < channel_count; ++k) {
        FUZZ_CHECK(bits_of(s.in_min[k]) == be32(16 * k));
        FUZZ_CHECK(bits_of(s.in_max[k]) == be32(16 * k + 4));
        FUZZ_CHECK(bits_of(s.out_min[k]) == be32(16 * k + 8));
        FUZZ_CHECK(bits_of(s.out_max[k]) == be32(16 * k + 12));
        FUZZ_CHECK(s.ch_en[k] == image[enable_flags_offset + k]);
    }
}

void check_legacy() {
    const linear_settings &s = read_back;
    for (int k = 0; k < channel_count; ++k) {
        if (k < legacy_channels) {
            FUZZ_CHECK(bits_of(s.in_min[k]) == bits_of(be16(8 * k)));
            FUZZ_CHECK(bits_of(s.in_max[k]) == bits_of(be16(8 * k + 2)));
            FUZZ_CHECK(bits_of(s.out_min[k]) == bits_of(be16(8 * k + 4)));
            FUZZ_CHECK(bits_of(s.out_max[k]) == bits_of(be16(8 * k + 6)));
            FUZZ_CHECK(s.ch_en[k] == image[128 + k]);
        } else {
            FUZZ_CHECK(bits_of(s.in_min[k]) == 0 && bits_of(s.in_max[k]) == 0 && bits_of(s.out_min[k]) == 0 &&
                       bits_of(s.out_max[k]) == 0 && s.ch_en[k] == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::memset(image, 0, sizeof image);
    std::memcpy(image, data, size < sizeof image ? size : sizeof image);

    fuzz_write_file(settings_file_path, data, size);
    FUZZ_CHECK(read_linear_cfg(true));
    if (size > static_cast<size_t>(legacy_size))
        check_current();
    else
        check_legacy();

    FUZZ_CHECK(read_linear_cfg(false));
    check_current();

    // Whatever was read, writing it and reading it again changes no bit.
    FUZZ_CHECK(write_linear_cfg());
    FUZZ_CHECK(read_linear_cfg(false));
    check_current();
    return 0;
}
