/*
 * Decodes the slot settings image in file order: delay, board flags, modes, then offsets. The
 * modes must be stored before the offset pass, which uses each channel's mode to choose among its
 * four stored offsets. A short file is refused before anything is decoded.
 */
#include "logger_files/slot_settings.h"

#include "exchange/byte_functions.h"
#include "files/paths.h"
#include "files/read.h"

namespace linear {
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

std::optional<slot_settings> read_slot_settings() {
    const std::optional<std::string> text = read_file_start(slot_settings_path, slot_settings_size);
    if (!text || text->size() < slot_settings_size) return std::nullopt;
    // Unsigned bytes keep values above 127 positive: delay bytes 1 and 200 give 456.
    const auto *b = reinterpret_cast<const unsigned char *>(text->data());

    slot_settings s;
    s.sample_delay = b[delay_at] * 256 + b[delay_at + 1];
    for (int m = 0; m < slot_count; ++m) s.modules_slaves[m] = b[present_at + m];
    for (int k = 0; k < slot_channel_count; ++k)
        s.channels_sl_operating_mode[module_of(k)][channel_in_module(k)] = b[modes_at + k];

    // Block k holds every slot channel's offset for mode k + 1; a channel
    // takes the one of its own mode.
    for (int k = 1; k <= offset_modes; ++k)
        for (int i = 0; i < slot_channel_count; ++i) {
            const int m = module_of(i);
            const int n = channel_in_module(i);
            // Slot channel 10 in mode 3 reads its word at 29 + 48 * 2 + 20 = 145; mode 0 or one
            // above 4 matches no block, so that offset stays 0.
            if (s.channels_sl_operating_mode[m][n] == k)
                s.channels_sl_offset[m][n] = word_at(b + offsets_at + offset_block_size * (k - 1) + 2 * i);
        }
    return s;
}

}  // namespace linear
