// Register map export (-g): the zones of the register table, the blocks of
// the data dictionary and the generating info file, all describing the slot
// channels of the published exchange image by register.
#ifndef LINEAR_COMMANDS_REGISTER_EXPORT_H
#define LINEAR_COMMANDS_REGISTER_EXPORT_H

#include "exchange/image.h"
#include "exchange/register_numbering.h"
#include "files/append.h"
#include "logger_files/channel_map.h"
#include "logger_files/labels.h"

namespace linear {

// One export format: the numbering it writes (the integer format one
// register per 4-byte cell, the float format one per 16-bit word) and what
// the zone builder derives from it.
struct register_format {
    const register_numbering *numbering;
    int registers_per_channel;   // registers per channel value (the numbering's registers_per_value)
    int max_growing_span;        // the largest end - start of a zone that may still take a channel
    int first_channel_register;  // first register of slot channel 0
    const char *format_lines;    // the zone item's Format and RegUsed members
};

constexpr int integer_format = 0;
constexpr int float_format = 1;
extern const register_format register_formats[2];

// The format that the float flag selects for the whole export.
const register_format &export_format(short float_flag);

// Registers of channel n (n counts on past the slot channels for tests).
int first_register(const register_format &fmt, int n);
int last_register(const register_format &fmt, int n);
// Last register ahead of the first channel: zone 0 always covers 1 to it.
int leading_end(const register_format &fmt);

// Appends the zone items covering the channels whose active[n] is true, for
// n from 0 to count - 1. *zone receives the number of the last zone
// written. False when an item could not be written whole; the items before
// it stay and the failed one is cut off the file again.
bool write_zones(append_file &f, const register_format &fmt, const bool *active, int count, int *zone);

// Appends one dictionary block per slot with exported channels, one ID
// entry per such channel. *last_register receives the register of the last
// entry written (left alone when none is). False as for write_zones.
bool write_dictionary(append_file &f, const register_format &fmt, const channel_map &map,
                      const channel_labels &labels, int *last_register);

// Replaces the generating info file with the zone count and the last
// register used, then prints the progress note. 1 when the file was
// written, 0 (and no note) otherwise.
int save_upgrade_generating_info(int zone_id, int svid_id);

}  // namespace linear

#endif
