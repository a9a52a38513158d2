// Which of the 152 channels exist, which are in use, in which form their
// cells travel and where the cells lie: decided here, and only here, from
// the slot settings, the satellite table and the float flag, for every
// command that shows, scales or exports channels.
//
// The map is built once per run over the tables the command has read and
// holds no copy of them: each answer is a few loads that the compiler
// folds into the command's own loops, where a table of answers would have
// to be filled first.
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
    // Over tables that outlive the map. Without a satellite table no
    // satellite is present (the export reads none).
    channel_map(const slot_settings &slots, float_flag flag) : channel_map(slots, no_satellites, flag) {}
    channel_map(const slot_settings &slots, const sat_table &sats, float_flag flag)
        : slots_(slots), sats_(sats), flag_(flag) {}

    // The module holds a board: a present slot, or an analog satellite
    // (any other satellite type counts as absent everywhere).
    bool present(int m) const {
        return is_slot_module(m) ? slots_.slot_present(m) : sats_.analog_sat_present(sat_of_module(m));
    }
    // Slot channel in use (any non-zero operating mode) or satellite
    // channel enabled, whether its module is present or not.
    bool in_use(int m, int n) const {
        return is_slot_module(m) ? slots_.slot_channel_in_use(m, n) : sats_.sat_channel_enabled(sat_of_module(m), n);
    }
    bool in_use(int channel) const { return in_use(module_of(channel), channel_in_module(channel)); }
    // The module's cells hold floats: the float flag for slots, the
    // satellite's own value form for satellites; integers otherwise.
    bool float_form(int m) const {
        return is_slot_module(m) ? flag_.slot_cells_float() : sats_.sat_in_float_form(sat_of_module(m));
    }
    // Byte offset of the channel's cell in the exchange image.
    static constexpr int cell(int m, int n) {
        return is_slot_module(m) ? slot_cell_offset(channel_index(m, n)) : sat_cell_offset(sat_of_module(m), n);
    }
    static constexpr int cell(int channel) { return cell_offset(channel); }

    // Channels in the register table and the data dictionary: slot
    // channels in use in a present slot; satellites are never exported.
    bool exported(int m, int n) const { return is_slot_module(m) && present(m) && in_use(m, n); }
    bool module_exported(int m) const {
        for (int n = 0; n < channels_per_module; ++n)
            if (exported(m, n)) return true;
        return false;
    }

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
    static const sat_table no_satellites;

    const slot_settings &slots_;
    const sat_table &sats_;
    float_flag flag_;
};

}  // namespace linear

#endif
