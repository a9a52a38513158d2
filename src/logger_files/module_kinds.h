// The kinds of module the plug-in knows, one row each: how many channels a
// module of the kind has, whether the pages show it, the loop scales it and
// the export exports it, and the family of positions it sits in, which says
// where its cells lie, how each page names it and where its labels and cell
// form come from. The channel map (logger_files/channel_map.h) reads this
// table and nothing else to answer for a module; a new kind is one row.
#ifndef LINEAR_LOGGER_FILES_MODULE_KINDS_H
#define LINEAR_LOGGER_FILES_MODULE_KINDS_H

#include "exchange/channels.h"
#include "exchange/image.h"
#include "logger_files/sat_table.h"

namespace linear {

// The pages that name modules, each in its own spelling.
enum module_naming {
    form_naming,        // the configuration form's legends: "SLOT A", "SAT 1"
    viewer_naming,      // the values viewer's headings: "Slot A", "SAT 1"
    dictionary_naming,  // the data dictionary's blocks: "SLOT_A"
    naming_count
};

constexpr int module_name_size = 8;  // "SLOT_A", "SAT 16" and the terminator
struct module_name {
    char text[module_name_size];
    int length;
};

// A family of module positions: the base unit's slots, or the satellite
// positions. Positions of a family are modules first_module and on.
struct module_family {
    int first_module;
    int positions;
    cell_layout cells;
    // The name of position i is prefix[page] and the position's letter (A
    // for the first) or its number (1 for the first); no prefix: the page
    // never names a module of this family.
    const char *prefix[naming_count];
    bool lettered;
    // The float flag gives the cell form of every module of the family
    // (slots); otherwise each module's own form byte does (satellites).
    bool form_from_float_flag;
    // Channel labels come from the labels file (slots), or from each
    // module's own configuration file (satellites).
    bool labels_from_sat_config;
};

inline constexpr module_family slot_family{0, slot_count, slot_cells, {"SLOT ", "Slot ", "SLOT_"}, true, true, false};
inline constexpr module_family sat_family{slot_count, sat_count, sat_blocks, {"SAT ", "SAT ", nullptr}, false, false, true};

struct module_kind {
    const char *what;              // the kind's name, for tests and messages
    const module_family *family;
    int channels;                  // channels 1 .. channels of the module
    unsigned char sat_type;        // its type in the satellite table (satellites only)
    bool shown;                    // -c and -v show a present module of this kind
    bool scaled;                   // -r scales its enabled channels in use while present
    bool scaled_when_absent;       // ... and while absent too
    bool exported;                 // -g exports its channels in use while present
    bool lists_unused_values;      // -v shows a channel out of use with its value, not "Disabled"
    // The words for its satellite type in the host's tools, "|" between
    // two ("ai", "rele|relay"); none for a slot.
    const char *type_words;
};

// The loop scales a slot channel in use even in a slot marked absent: the
// published cells of the base unit have always been made this way. Any
// satellite type not listed here is an empty position.
inline constexpr module_kind module_kinds[] = {
    {"slot", &slot_family, channels_per_module, NOTYPE_N, true, true, true, true, true, nullptr},
    {"analog satellite", &sat_family, channels_per_module, AI_N, true, true, false, false, false, "ai"},
    {"PT100 satellite", &sat_family, channels_per_module, PT100_N, true, true, false, false, false, "pt100"},
    {"relay satellite", &sat_family, channels_per_module, RELE_N, false, false, false, false, false, "rele|relay"},
    {"empty satellite position", &sat_family, channels_per_module, NOTYPE_N, false, false, false, false, false, "none"},
};
constexpr int module_kind_count = sizeof module_kinds / sizeof module_kinds[0];
inline constexpr const module_kind &slot_kind = module_kinds[0];
inline constexpr const module_kind &empty_sat_kind = module_kinds[module_kind_count - 1];

// The row of each satellite type, worked out by the compiler, so that the
// kind of a satellite position is two loads.
struct sat_kind_rows {
    unsigned char of_type[256];
};
constexpr sat_kind_rows index_sat_kinds() {
    sat_kind_rows rows{};
    for (int type = 0; type < 256; ++type) {
        rows.of_type[type] = module_kind_count - 1;  // the empty position
        for (int k = 0; k < module_kind_count; ++k)
            // The family is told by its first module, not by its address: g++ 12
            // with -fsanitize=undefined holds a comparison of two addresses
            // not to be a constant expression.
            if (module_kinds[k].family->first_module == sat_family.first_module &&
                module_kinds[k].sat_type == type && type != NOTYPE_N) {
                rows.of_type[type] = static_cast<unsigned char>(k);
                break;
            }
    }
    return rows;
}
inline constexpr sat_kind_rows sat_kind_row = index_sat_kinds();

// The kind of a satellite position from its type in the satellite table.
constexpr const module_kind &sat_kind_of_type(unsigned char type) { return module_kinds[sat_kind_row.of_type[type]]; }

// The family of module m (0..18), and m's position in it.
constexpr const module_family &family_of(int m) { return is_slot_module(m) ? slot_family : sat_family; }
constexpr int position_in_family(int m) { return m - family_of(m).first_module; }

// Byte offset of cell n of module m, and of its status cell.
constexpr int module_cell(int m, int n) { return family_of(m).cells.cell(position_in_family(m), n); }
constexpr int module_status_cell(int m) { return family_of(m).cells.status(position_in_family(m)); }

// The name of module m on a page (nullptr when the page never names it).
const module_name *module_name_on(int m, module_naming page);

}  // namespace linear

#endif
