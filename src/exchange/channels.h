// The plug-in's space of 152 channels: three base-unit slots (A, B, C) and
// sixteen satellite modules, eight channels each. A module index counts
// slots 0..2, then satellites 3..18; a channel index counts module by
// module, 0..151, slot channels first. The arithmetic between the two lives
// here and nowhere else.
#ifndef LINEAR_EXCHANGE_CHANNELS_H
#define LINEAR_EXCHANGE_CHANNELS_H

namespace linear {

constexpr int channels_per_module = 8;
constexpr int slot_count = 3;
constexpr int sat_count = 16;
constexpr int module_count = slot_count + sat_count;                      // 19
constexpr int channel_count = module_count * channels_per_module;        // 152 (the logger's cfg_data_size)
constexpr int slot_channel_count = slot_count * channels_per_module;     // 24
constexpr int sat_channel_count = sat_count * channels_per_module;       // 128

// Channel index of channel n (0..7) of module m (0..18).
constexpr int channel_index(int m, int n) { return m * channels_per_module + n; }
constexpr int module_of(int channel) { return channel / channels_per_module; }
constexpr int channel_in_module(int channel) { return channel % channels_per_module; }

constexpr bool is_slot_module(int m) { return m < slot_count; }
// Satellite index (0..15, shown as SAT s + 1) of a satellite's module, and back.
constexpr int sat_of_module(int m) { return m - slot_count; }
constexpr int module_of_sat(int s) { return s + slot_count; }

}  // namespace linear

#endif
