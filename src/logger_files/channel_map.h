// Which of the 152 channels exist, which are in use, in which form their
// cells travel and where the cells lie: decided once per run from the slot
// settings, the satellite table and the float flag, and read by every
// command that shows, scales or exports channels.
#ifndef LINEAR_LOGGER_FILES_CHANNEL_MAP_H
#define LINEAR_LOGGER_FILES_CHANNEL_MAP_H

#include "exchange/channels.h"
#include "exchange/image.h"
#include "logger_files/float_flag.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"

namespace linear {

class channel_map {
public:
    // Without a satellite table: no satellite present (the export reads none).
    channel_map(const slot_settings &slots, float_flag flag);
    channel_map(const slot_settings &slots, const sat_table &sats, float_flag flag);

    // The module holds a board: a present slot, or an analog satellite
    // (any other satellite type counts as absent everywhere).
    bool present(int m) const { return present_[m] != 0; }
    // Slot channel in use (any non-zero operating mode) or satellite
    // channel enabled, whether its module is present or not.
    bool in_use(int channel) const { return (in_use_[module_of(channel)] >> channel_in_module(channel) & 1u) != 0; }
    // The module's cells hold floats: the float flag for slots, the
    // satellite's own value form for satellites; integers otherwise.
    bool float_form(int m) const { return float_form_[m] != 0; }
    // Byte offset of the channel's cell in the exchange image.
    static constexpr int cell(int channel) { return cell_offset(channel); }

    // Channels in the register table and the data dictionary: slot
    // channels in use in a present slot; satellites are never exported.
    bool exported(int channel) const {
        const int m = module_of(channel);
        return is_slot_module(m) && present(m) && in_use(channel);
    }
    bool module_exported(int m) const { return is_slot_module(m) && present(m) && in_use_[m] != 0; }

    // The scaling loop's rule, the one place where presence is not what
    // the pages show: a slot channel in use is scaled even in a slot
    // marked absent. The published cells of the base unit have always been
    // made this way, and the loop keeps them so; a satellite channel is
    // scaled only when its analog satellite is present.
    bool scaled_when_enabled(int channel) const {
        const int m = module_of(channel);
        return in_use(channel) && (is_slot_module(m) || present(m));
    }

private:
    unsigned char present_[module_count];
    unsigned char float_form_[module_count];
    unsigned char in_use_[module_count];  // bit n: channel n of the module
};

}  // namespace linear

#endif
