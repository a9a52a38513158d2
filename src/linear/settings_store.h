// The plug-in's own settings file /var/www/plug-in/cfg/linear.cfg and the
// five tables it fills: per channel an input range, an output range and an
// enable flag.
#ifndef LINEAR_SETTINGS_STORE_H
#define LINEAR_SETTINGS_STORE_H

#include "device_tables.h"

constexpr int sizebf = cfg_data_size * 16 + cfg_data_size;  // 2584: current form
constexpr int legacy_channels = 16;
constexpr int legacy_size = legacy_channels * 8 + legacy_channels;  // 144
constexpr int enable_flags_offset = cfg_data_size * 16;             // 2432

extern float in_min[cfg_data_size];
extern float in_max[cfg_data_size];
extern float out_min[cfg_data_size];
extern float out_max[cfg_data_size];
extern int ch_en[cfg_data_size];

// True when the file could be opened. With recognise_legacy, a file of 144
// bytes or fewer is decoded as the 16-channel integer form.
bool read_linear_cfg(bool recognise_legacy);
// Encodes the tables in the current form and replaces the file whole; true
// only when every byte reached the disk.
bool write_linear_cfg();

#endif
