// The logger's slot settings file /home/qor/5306.qor: the sampling delay,
// which base-unit slots hold a board, the operating mode of each slot
// channel and the offset that belongs to that mode.
#ifndef LINEAR_LOGGER_FILES_SLOT_SETTINGS_H
#define LINEAR_LOGGER_FILES_SLOT_SETTINGS_H

#include <optional>

#include "exchange/channels.h"

namespace linear {

constexpr int slot_settings_size = 221;  // bytes the file must hold; more are ignored

// Everything starts at zero, which is also what a missing file means: no
// slot present, no channel in use.
struct slot_settings {
    int sample_delay = 0;                                                // unsigned 16-bit
    unsigned char modules_slaves[slot_count] = {};                      // non-zero: a board in slot m
    unsigned char channels_sl_operating_mode[slot_count][channels_per_module] = {};  // 0: not in use
    int channels_sl_offset[slot_count][channels_per_module] = {};       // offset of the channel's mode 1..4

    bool slot_present(int m) const { return modules_slaves[m] != 0; }
    bool slot_channel_in_use(int m, int n) const { return channels_sl_operating_mode[m][n] != 0; }
};

// Nothing when the file cannot be opened or holds fewer than 221 bytes.
std::optional<slot_settings> read_slot_settings();

}  // namespace linear

#endif
