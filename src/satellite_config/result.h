// Results of the satellite configuration module's file functions. The
// numbers are those the logger's code knows: 0 and small negative codes.
#ifndef LINEAR_SATELLITE_CONFIG_RESULT_H
#define LINEAR_SATELLITE_CONFIG_RESULT_H

namespace linear {

enum class sat_cfg_result : int {
    ok = 0,
    // The file cannot be opened, read or parsed (for a configuration file,
    // also: cannot be written).
    file = -1,
    // A mandatory setting is missing, or a binary file is shorter than its
    // size; nothing was written.
    missing = -2,
    // The satellite table or the fune and rotomedia file cannot be replaced.
    not_writable = -3,
    // The satellite index addresses no record (outside 0..15); nothing read
    // or written.
    bad_index = -4,
    // The file name composed from the index and type texts does not fit
    // sat_config_name_size; nothing read or written.
    name_too_long = -5,
};

}  // namespace linear

#endif
