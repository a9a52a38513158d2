// The plug-in's own settings file /var/www/plug-in/cfg/linear.cfg: per
// channel an input range, an output range and an enable flag. The file has
// two forms, told apart only by how many bytes it holds: the current one
// (152 channels of big-endian floats, 2584 bytes) and the legacy one (16
// channels of big-endian 16-bit integers, 144 bytes), which only the
// configuration page still recognises.
#ifndef LINEAR_SETTINGS_SETTINGS_FILE_H
#define LINEAR_SETTINGS_SETTINGS_FILE_H

#include <optional>

#include "exchange/channels.h"

namespace linear {

class replacement_set;

// The four range fields of a channel, in the order of the file's record and
// of the values the configuration page posts.
enum range_field : int { in_min_field, in_max_field, out_min_field, out_max_field, range_field_count };

constexpr int float_field_size = 4;
constexpr int settings_record_size = range_field_count * float_field_size;     // 16 bytes per channel
constexpr int enable_flags_offset = channel_count * settings_record_size;       // 2432
constexpr int settings_file_size = enable_flags_offset + channel_count;         // 2584: current form
constexpr int legacy_channels = 16;
constexpr int legacy_field_size = 2;
constexpr int legacy_record_size = range_field_count * legacy_field_size;       // 8 bytes per channel
constexpr int legacy_enable_offset = legacy_channels * legacy_record_size;      // 128
constexpr int legacy_size = legacy_enable_offset + legacy_channels;             // 144

// Where a field of channel k and its enable byte lie in the current form.
constexpr int settings_field_offset(int k, int field) { return k * settings_record_size + field * float_field_size; }
constexpr int enable_flag_offset(int k) { return enable_flags_offset + k; }

// Indexed by channel index. The scaling loop counts a channel as enabled
// only when its ch_en is exactly 1. All zero is what a missing file means.
struct linear_settings {
    float in_min[channel_count] = {};
    float in_max[channel_count] = {};
    float out_min[channel_count] = {};
    float out_max[channel_count] = {};
    int ch_en[channel_count] = {};
};

// The settings in the file; bytes a short file does not supply read as
// zero (0.0, disabled), bytes after the 2584th are not read. With
// recognise_legacy a file of 144 bytes or fewer is decoded as the 16-channel
// integer form, the other channels zero. Nothing when the file cannot be
// opened.
std::optional<linear_settings> read_settings_file(bool recognise_legacy);

// The file's bytes in the current form.
struct settings_image {
    unsigned char bytes[settings_file_size];
};
settings_image encode_settings(const linear_settings &settings);

// Adds the settings file, in the current form, to a set of files to be
// replaced together. False when it cannot be prepared.
bool prepare_settings_file(replacement_set &files, const linear_settings &settings);

}  // namespace linear

#endif
