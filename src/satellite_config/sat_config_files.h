// Generator, updater and full reader of the satellites' configuration files
// (/home/qor/sat/sat_<index>_<type>.cfg, libconfig syntax). Some names are
// the logger's Italian words: genera = generate, nomefile = file name; fune
// and rotomedia name two calibration sets. No command of the plug-in calls
// these; the values viewer reads only the labels (logger_files/sat_config.h).
#ifndef LINEAR_SATELLITE_CONFIG_SAT_CONFIG_FILES_H
#define LINEAR_SATELLITE_CONFIG_SAT_CONFIG_FILES_H

#include <array>

#include "logger_files/sat_config.h"
#include "satellite_config/result.h"
#include "satellite_config/text_lists.h"

namespace linear {

constexpr int sat_descr_size = 256;  // a longer description is cut to 255 characters
using sat_description = std::array<char, sat_descr_size>;

// One satellite's configuration as the web page's lists give it to the
// generator.
struct sat_config_lists {
    sat_details details;
    sat_mode_words offset;
    sat_mode_words cal;
    sat_cal_refs cal_ref;
    sat_rotomedia rotomedia;
    sat_fune fune;
    sat_labels labels;
};

// What read_sat_config_file gives back. Fields whose setting the file lacks
// keep what they held.
struct sat_config_text {
    sat_description short_descr;
    sat_description descr;
    sat_details details;
    sat_labels labels;
};

// Appends /home/qor/sat/sat_<s_id>_<sat_type>.cfg to dest_string;
// name_too_long, dest_string unchanged, when the whole name does not fit.
sat_cfg_result genera_cfg_nomefile(const char *s_id, const char *sat_type, char (&dest_string)[sat_config_name_size]);

// Writes the whole file of satellite s_id, named after s_id and the type in
// detail field 8, replacing any earlier one: ok, or file when it cannot be
// written. Every number is the field's full atoi value.
sat_cfg_result genera_sat_config_file(const char *s_id, const char *s_short_descr, const char *s_descr,
                                      const sat_config_lists &lists);

// Replaces the two descriptions and the string elements of LABELS that the
// file already has: ok; file when the file cannot be used or rewritten;
// missing when SHORT_DESCRIPTION, DESCRIPTION or LABELS is absent (nothing
// written).
sat_cfg_result update_sat_config_file(const char *s_id, const char *s_sat_type, const char *s_short_descr,
                                      const char *s_descr, const sat_labels &labels);

// Reads descriptions ("--" when absent), details and labels into config:
// ok; file when the file cannot be used; missing when DETAILS, FW, HW or
// LABELS is absent (config may hold what was read before it).
sat_cfg_result read_sat_config_file(const char *s_id, unsigned char sat_type, sat_config_text &config);

}  // namespace linear

#endif
