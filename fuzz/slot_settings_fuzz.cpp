// Slot settings file (/home/qor/5306.qor): any bytes, any length. A file of
// fewer than 221 bytes must leave the slot tables untouched; a longer one is
// decoded from its first 221 bytes, each field from its own offset.
#include <cstring>

#include "device_tables.h"
#include "fuzz_support.h"
#include "paths.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

int word(const uint8_t *p) {
    const int v = p[0] * 256 + p[1];
    return v > 32767 ? v - 65536 : v;
}

// Tables untouched since the reset (the raw image may be partly overwritten).
bool slot_tables_at_start() {
    static const unsigned char zero_modes[module_count][channels_per_module] = {};
    static const int zero_offsets[module_count][channels_per_module] = {};
    static const unsigned char zero_present[module_count] = {};
    return sample_delay == 0 && std::memcmp(modules_slaves, zero_present, sizeof zero_present) == 0 &&
           std::memcmp(channels_sl_operating_mode, zero_modes, sizeof zero_modes) == 0 &&
           std::memcmp(channels_sl_offset, zero_offsets, sizeof zero_offsets) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reset_process_tables();
    fuzz_write_file(slot_settings_path, data, size);
    const int result = read_settings();

    if (size < static_cast<size_t>(slot_settings_size)) {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(slot_tables_at_start());
        return 0;
    }
    FUZZ_CHECK(result == 1);
    FUZZ_CHECK(std::memcmp(buffer, data, slot_settings_size) == 0);
    FUZZ_CHECK(sample_delay == data[0] * 256 + data[1]);
    for (int m = 0; m < module_count; ++m) {
        FUZZ_CHECK(modules_slaves[m] == (m < slot_count ? data[2 + m] : 0));
        for (int n = 0; n < channels_per_module; ++n) {
            const int mode = m < slot_count ? data[5 + 8 * m + n] : 0;
            FUZZ_CHECK(channels_sl_operating_mode[m][n] == mode);
            const int i = 8 * m + n;
            const int expected = (mode >= 1 && mode <= 4) ? word(data + 29 + 48 * (mode - 1) + 2 * i) : 0;
            FUZZ_CHECK(channels_sl_offset[m][n] == expected);
        }
    }
    return 0;
}
