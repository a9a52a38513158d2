// Reader of the logger's slot settings file: sampling delay, which base-unit
// slots hold a board, the operating mode of each slot channel and the offset
// that belongs to that mode.
#include <cstdio>

#include "byte_functions.h"
#include "device_tables.h"
#include "paths.h"

namespace {

constexpr int delay_at = 0;
constexpr int present_at = 2;
constexpr int modes_at = present_at + slot_count;                        // 5
constexpr int offsets_at = modes_at + slot_channel_count;                // 29
constexpr int offset_modes = 4;                                          // modes 1..4 carry an offset
constexpr int offset_block_size = 2 * slot_channel_count;                // 48
static_assert(offsets_at + offset_modes * offset_block_size == slot_settings_size,
              "the four offset blocks end the file");

}  // namespace

// Fills the slot tables from /home/qor/5306.qor. 1 on success; 0 when the
// file cannot be opened or holds fewer than 221 bytes (tables untouched,
// only the raw image may have been partly overwritten).
int read_settings() {
    FILE *f = std::fopen(slot_settings_path, "rb");
    if (!f) return 0;
    int stored = 0;
    int c;
    while (stored < slot_settings_size && (c = std::fgetc(f)) != EOF)
        buffer[stored++] = static_cast<unsigned char>(c);
    std::fclose(f);
    if (stored < slot_settings_size) return 0;

    sample_delay = buffer[delay_at] * 256 + buffer[delay_at + 1];
    for (int m = 0; m < slot_count; ++m) modules_slaves[m] = buffer[present_at + m];
    for (int m = 0; m < slot_count; ++m)
        for (int n = 0; n < channels_per_module; ++n)
            channels_sl_operating_mode[m][n] = buffer[modes_at + channels_per_module * m + n];

    int cursor = offsets_at;
    for (int k = 1; k <= offset_modes; ++k)
        for (int i = 0; i < slot_channel_count; ++i, cursor += 2) {
            const int m = i / channels_per_module;
            const int n = i % channels_per_module;
            if (channels_sl_operating_mode[m][n] == k)
                channels_sl_offset[m][n] = bytes_to_signed_integer(buffer[cursor], buffer[cursor + 1]);
        }
    return 1;
}
