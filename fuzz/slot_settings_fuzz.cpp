// Slot settings file (/home/qor/5306.qor): any bytes, any length. A file of
// fewer than 221 bytes gives no slot settings; a longer one is
// decoded from its first 221 bytes, each field from its own offset.
#include <cstring>

#include "files/paths.h"
#include "fuzz_support.h"
#include "logger_files/slot_settings.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

using namespace linear;

int word(const uint8_t *p) {
    const int v = p[0] * 256 + p[1];
    return v > 32767 ? v - 65536 : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write_file(slot_settings_path, data, size);
    const std::optional<slot_settings> result = read_slot_settings();

    if (size < static_cast<size_t>(slot_settings_size)) {
        FUZZ_CHECK(!result);
        return 0;
    }
    FUZZ_CHECK(result.has_value());
    const slot_settings &s = *result;
    FUZZ_CHECK(s.sample_delay == data[0] * 256 + data[1]);
    for (int m = 0; m < slot_count; ++m) {
        FUZZ_CHECK(s.modules_slaves[m] == data[2 + m]);
        for (int n = 0; n < channels_per_module; ++n) {
            const int mode = data[5 + 8 * m + n];
            FUZZ_CHECK(s.channels_sl_operating_mode[m][n] == mode);
            const int i = 8 * m + n;
            const int expected = (mode >= 1 && mode <= 4) ? word(data + 29 + 48 * (mode - 1) + 2 * i) : 0;
            FUZZ_CHECK(s.channels_sl_offset[m][n] == expected);
        }
    }
    return 0;
}
