// Which of the 152 channels exist, which are in use, in which form their
// cells travel, where the cells lie and how each page names their module:
// decided here, and only here, from the module kinds
// (logger_files/module_kinds.h) and the slot settings, the satellite table
// and the float flag, for every command that shows, scales or exports
// channels.
//
// The map is built once per run over the tables the command has read and
// holds no copy of them: each answer, the module's kind included, is a few
// loads that the compiler folds into the command's own loops, where a table
// of answers would have to be filled first.
#ifndef LINEAR_LOGGER_FILES_CHANNEL_MAP_H
#define LINEAR_LOGGER_FILES_CHANNEL_MAP_H

#include "exchange/channels.h"
#include "exchange/image.h"
#include "logger_files/float_flag.h"
#include "logger_files/module_kinds.h"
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

    const module_kind &kind(int m) const {
        return is_slot_module(m) ? slot_kind : sat_kind_of_type(sats_.sat_type[sat_of_module(m)]);
    }

    // The module holds a board of a kind that is shown: a present slot, an
    // analog satellite; anything else counts as absent everywhere.
    bool present(int m) const { return kind(m).shown && board_(m); }
    // Slot channel in use (any non-zero operating mode) or satellite
    // channel enabled, whether its module is present or not. Only channels
    // n < kind(m).channels exist: callers go that far and no further.
    bool in_use(int m, int n) const {
        return is_slot_module(m) ? slots_.slot_channel_in_use(m, n) : sats_.sat_channel_enabled(sat_of_module(m), n);
    }
    bool in_use(int channel) const { return in_use(module_of(channel), channel_in_module(channel)); }
    // The module's cells hold floats: the float flag for slots, the
    // satellite's own value form for satellites; integers otherwise.
    bool float_form(int m) const {
        return family_of(m).form_from_float_flag ? flag_.slot_cells_float()
                                                  : sats_.sat_in_float_form(sat_of_module(m));
    }
    // Byte offsets of the channel's cell and of the module's status cell
    // (modules whose family has one) in the exchange image.
    static constexpr int cell(int m, int n) { return module_cell(m, n); }
    static constexpr int status_cell(int m) { return module_status_cell(m); }
    static constexpr bool has_status(int m) { return family_of(m).cells.status_cells != 0; }
    // The module's name on a page (nullptr: that page never names it), and
    // its length.
    static const char *name(int m, module_naming page) {
        const module_name *name = module_name_on(m, page);
        return name != nullptr ? name->text : nullptr;
    }
    static int name_length(int m, module_naming page) { return module_name_on(m, page)->length; }

    // Channels in the register table and the data dictionary: the
    // channels in use of a present module of an exported kind.
    bool exports_module(int m) const { return kind(m).exported && present(m); }
    bool exported(int m, int n) const { return exports_module(m) && in_use(m, n); }
    bool module_exported(int m) const {
        if (!exports_module(m)) return false;
        for (int n = 0; n < kind(m).channels; ++n)
            if (in_use(m, n)) return true;
        return false;
    }

    // The scaling loop's rule, the one place where presence is not what
    // the pages show: its kind says whether a channel in use is scaled
    // while its module is absent (slots) or only while it is present.
    bool scaled_when_enabled(int m, int n) const {
        const module_kind &k = kind(m);
        return k.scaled && in_use(m, n) && (k.scaled_when_absent || present(m));
    }
    bool scaled_when_enabled(int channel) const {
        return scaled_when_enabled(module_of(channel), channel_in_module(channel));
    }

private:
    static const sat_table no_satellites;

    // A board sits in the position: a slot marked present, a satellite
    // position with an identifier.
    bool board_(int m) const {
        return is_slot_module(m) ? slots_.slot_present(m) : sats_.sat_id[sat_of_module(m)] != 0;
    }

    const slot_settings &slots_;
    const sat_table &sats_;
    float_flag flag_;
};

}  // namespace linear

#endif
