// A satellite's configuration file, /home/qor/sat/sat_<index>_<type>.cfg in
// libconfig's syntax, as the plug-in reads it: its name, its text read whole
// within a cap and parsed from memory, and the eight channel labels that the
// values viewer shows. The generator and updaters of these files live in
// satellite_config/.
#ifndef LINEAR_LOGGER_FILES_SAT_CONFIG_H
#define LINEAR_LOGGER_FILES_SAT_CONFIG_H

#include <libconfig.h>

#include <array>
#include <cstddef>
#include <optional>

namespace linear {

constexpr int sat_label_count = 8;   // one per channel
constexpr int sat_label_size = 40;   // 39 characters and the terminator
using sat_label = std::array<char, sat_label_size>;
// LABELS of one satellite: label n is channel n + 1's (array_labels in the
// logger's code).
using sat_labels = std::array<sat_label, sat_label_count>;

// Every file name is composed into this many characters.
constexpr int sat_config_name_size = 30;

// Real files are a few hundred bytes; a larger one is not a satellite
// configuration file, and libconfig's parsing time grows faster than its
// size.
constexpr std::size_t sat_config_cap = 64 * 1024;

// Appends "/home/qor/sat/sat_<index_text>_<type_text>.cfg" to name; false,
// name unchanged, when the whole name does not fit.
bool append_sat_config_name(const char *index_text, const char *type_text, char (&name)[sat_config_name_size]);

// Reads the file whole and parses it into cfg (initialised by the caller):
// false when it cannot be read, is larger than sat_config_cap, is not valid
// syntax, or holds an @include directive.
bool load_sat_config(config_t *cfg, const char *name);

// Copies the elements of a LABELS setting into labels: a missing or
// non-string element reads as empty, a longer one is cut to 39 characters.
void copy_sat_labels(const config_setting_t *labels_setting, sat_labels &labels);

// The labels of satellite index sat_index (0..15) of type sat_type, or
// nothing when its file cannot be used or has no LABELS.
std::optional<sat_labels> read_sat_labels(int sat_index, unsigned char sat_type);
// The same into labels, which stay as they were when it returns false (the
// values viewer keeps the last labels read this way, without a copy).
bool read_sat_labels(int sat_index, unsigned char sat_type, sat_labels &labels);

}  // namespace linear

#endif
