// The values of the save command (-s), in the order the configuration page
// posts them: the four range fields of every channel, channel by channel,
// then the enable value of every channel. The save command, the logger's
// stand-ins, the tools and the tests take the layout from here; scripts and
// browser tests get it from build/host/logger-files --layout.
#ifndef LINEAR_SETTINGS_SAVE_ARGUMENTS_H
#define LINEAR_SETTINGS_SAVE_ARGUMENTS_H

#include "exchange/channels.h"
#include "settings/settings_file.h"

namespace linear {

constexpr int range_value_count = range_field_count * channel_count;  // 608
constexpr int save_value_count = range_value_count + channel_count;   // 760

// Position, among the values, of a range field of channel k and of its enable value.
constexpr int range_value_index(int k, int field) { return range_field_count * k + field; }
constexpr int enable_value_index(int k) { return range_value_count + k; }

}  // namespace linear

#endif
