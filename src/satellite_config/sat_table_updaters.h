// Updaters of one satellite's record in the satellite table file
// (/home/qor/sat.qor) and in the fune and rotomedia file
// (/home/qor/sat_f_r.qor; fune and rotomedia are the logger's names of two
// calibration sets). They take the record's data as text-field lists and fix
// the formats the table's reader depends on. No command of the plug-in calls
// them.
#ifndef LINEAR_SATELLITE_CONFIG_SAT_TABLE_UPDATERS_H
#define LINEAR_SATELLITE_CONFIG_SAT_TABLE_UPDATERS_H

#include "satellite_config/result.h"
#include "satellite_config/text_lists.h"

namespace linear {

// Each updater reads the whole file, changes record atoi(id_sat) and
// replaces the file whole at its size (a longer file is cut to it):
//   ok; file when it cannot be read; missing when it is shorter than its
//   size; not_writable when it cannot be replaced; bad_index when id_sat
//   names no record (outside 0..15). Only ok changes the file.

// Record s: channel modes, offsets, calibration (one reference per mode in
// all eight entries of that mode), the type atoi(sat_type) and the
// identifier s + 1. Bytes 1 and 3 to 8 keep what the file held.
sat_cfg_result update_file_sat_qor(const char *id_sat, const char *sat_type, const sat_mode_words &buff_offset,
                                   const sat_mode_words &buff_cal, const sat_cal_refs &buff_cal_ref,
                                   const sat_modes &mode);
// Only the eight channel modes of record s.
sat_cfg_result update_mode_file_sat_qor(const char *id_sat, const sat_modes &mode);
// Record s of the fune and rotomedia file: four FUNE values, then two
// ROTOMEDIA values.
sat_cfg_result update_file_sat_f_r(const char *id_sat, const sat_fune &array_fune,
                                   const sat_rotomedia &array_rotomedia);

}  // namespace linear

#endif
