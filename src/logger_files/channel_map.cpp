#include "logger_files/channel_map.h"

namespace linear {

channel_map::channel_map(const slot_settings &slots, float_flag flag) {
    const bool slot_floats = flag.slot_cells_float();
    for (int m = 0; m < slot_count; ++m) {
        present_[m] = slots.slot_present(m);
        float_form_[m] = slot_floats;
        unsigned bits = 0;
        for (int n = 0; n < channels_per_module; ++n) bits |= unsigned{slots.slot_channel_in_use(m, n)} << n;
        in_use_[m] = static_cast<unsigned char>(bits);
    }
    for (int m = slot_count; m < module_count; ++m) present_[m] = float_form_[m] = in_use_[m] = 0;
}

channel_map::channel_map(const slot_settings &slots, const sat_table &sats, float_flag flag)
    : channel_map(slots, flag) {
    for (int s = 0; s < sat_count; ++s) {
        const int m = module_of_sat(s);
        present_[m] = sats.analog_sat_present(s);
        float_form_[m] = sats.sat_in_float_form(s);
        unsigned bits = 0;
        for (int n = 0; n < channels_per_module; ++n) bits |= unsigned{sats.sat_channel_enabled(s, n)} << n;
        in_use_[m] = static_cast<unsigned char>(bits);
    }
}

}  // namespace linear
