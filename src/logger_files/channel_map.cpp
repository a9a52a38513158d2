#include "logger_files/channel_map.h"

namespace linear {

// All zero, as a missing satellite table reads.
const sat_table channel_map::no_satellites{};

channel_map::channel_map(const slot_settings &slots, const sat_table &sats, float_flag flag)
    : slots_(slots), sats_(sats), flag_(flag), kinds_{} {
    for (int m = 0; m < module_count; ++m)
        kinds_[m] = is_slot_module(m) ? &slot_kind : &sat_kind_of_type(sats.sat_type[sat_of_module(m)]);
}

}  // namespace linear
