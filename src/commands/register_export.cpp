// Register map export (-g): appends the zones of the active slot channels to
// the logger's register table, one data-dictionary block per slot with
// active channels to its data dictionary, and records the zone count and the
// last register used in the generating info file.
//
// Every item is built whole in a local buffer and appended whole; an item
// whose write fails is cut off the file again, so the logger never finds
// half an item. A step that cannot
// open or write its file ends the export there: what was appended before
// stays, the later steps are skipped, and the progress note appears only
// when the generating info file was written.
#include "commands/register_export.h"

#include <cstdio>

#include "commands/commands.h"
#include "files/paths.h"
#include "files/replace.h"
#include "logger_files/float_flag.h"
#include "logger_files/slot_settings.h"
#include "text/fixed_text.h"
#include "text/page_text.h"

namespace linear {
namespace {

// The zone members that depend on the format, Format and RegUsed, two whole
// lines built by the compiler from the numbering (terminated, for %s).
template <const register_numbering &F>
struct format_members {
    template <class S>
    constexpr void operator()(S &s) const {
        put_text(s, "         <SI name = \"Format\" type = \"string\">'");
        put_text(s, F.format_name);
        put_text(s, "'</SI>\n         <SI name = \"RegUsed\" type = \"int\">'");
        put_decimal(s, F.registers_per_value);
        put_text(s, "'</SI>\n");
        s.put_char('\0');
    }
};
using int_format_lines = fixed_text<format_members<cell_registers>>;
using real_format_lines = fixed_text<format_members<word_registers>>;

// One zone item: zone number, first and last register, then the Format and
// RegUsed lines of the export's format.
constexpr char zone_item_text[] =
    "      <SI name = \"Zone%d\" type = \"list\">\n"
    "         <SI name = \"Base\" type = \"int\">'0'</SI>\n"
    "         <SI name = \"Range_IDMin\" type = \"int\">'%d'</SI>\n"
    "         <SI name = \"Range_IDMax\" type = \"int\">'%d'</SI>\n"
    "%s"
    "         <SI name = \"Function\" type = \"string\">'ReadInputRegisters'</SI>\n"
    "         <SI name = \"SeveralDataByReg\" type = \"bool\">'false'</SI>\n"
    "         <SI name = \"Granularity\" type = \"int\">'0'</SI>\n"
    "         <SI name = \"RevertRegister\" type = \"bool\">'false'</SI>\n"
    "      </SI>\n";

// Dictionary block opening with the slot name.
constexpr char block_opening_text[] =
    "         <SI name = \"DD\" type = \"list\">'%s'<SI name = \"Description\" type = \"string\"/>\n"
    "            <SI name = \"DVMappingType\" type = \"string\">'Leaf'</SI>\n"
    "            <SI name = \"IDs\" type = \"list\">\n";

// ID entry: the label, the label again as Script, the register in its
// SVidx (built by the compiler, terminated for the template splitter).
struct id_entry_builder {
    template <class S>
    constexpr void operator()(S &s) const {
        put_text(s,
                 "\t\t\t<SI name = \"ID\" type = \"list\">'%s'<SI name = \"Description\" type = \"string\"/>\n"
                 "                  <SI name = \"Mapping\" type = \"list\">\n"
                 "                     <SI name = \"Script\" type = \"string\">'%s'</SI>\n"
                 "                     <SI name = \"DataID\" type = \"list\">\n"
                 "                        <SI name = \"SVidx\" type = \"string\">'");
        put_text(s, svidx_prefix);
        put_text(s,
                 "%d'</SI>\n"
                 "                     </SI>\n"
                 "                  </SI>\n"
                 "               </SI>\n");
        s.put_char('\0');
    }
};
using id_entry_text = fixed_text<id_entry_builder>;

// Dictionary block closing, the same in both formats.
constexpr char block_closing_text[] =
    "             </SI>\n"
    "            <SI name = \"DVs\" type = \"list\">\n"
    "               <SI name = \"DV\" type = \"list\">\n"
    "                  <SI name = \"Description\" type = \"string\"/>\n"
    "                  <SI name = \"Paths\" type = \"list\">\n"
    "                     <SI name = \"Script\" type = \"list\">\n"
    "                        <SI name = \"Path\" type = \"string\"/>\n"
    "                     </SI>\n"
    "                     <SI name = \"DataID\" type = \"list\">\n"
    "                        <SI name = \"Path\" type = \"string\"/>\n"
    "                     </SI>\n"
    "                  </SI>\n"
    "                  <SI name = \"Mapping\" type = \"list\">\n"
    "                     <SI name = \"Script\" type = \"float\"/>\n"
    "                     <SI name = \"DataID\" type = \"string\"/>\n"
    "                  </SI>\n"
    "               </SI>\n"
    "            </SI>\n"
    "         </SI>\n";


constexpr char generating_info_text[] = "%d\r\n%d\r\n";
constexpr char progress_note[] = "Generating the file..";

constexpr size_t larger(size_t a, size_t b) { return a > b ? a : b; }

constexpr size_t zone_item_max = sizeof zone_item_text + 3 * int_text_max +
                                 larger(int_format_lines::length, real_format_lines::length);
constexpr size_t id_entry_max = id_entry_text::length + 2 * (label_size - 1) + int_text_max;
constexpr size_t block_max = sizeof block_opening_text + module_name_size +
                             channels_per_module * id_entry_max + sizeof block_closing_text;
constexpr size_t generating_info_max = sizeof generating_info_text + 2 * int_text_max;

constexpr register_format format_for(const register_numbering &f, const char *format_lines) {
    return register_format{&f, f.registers_per_value, max_zone_registers - 1 - f.registers_per_value,
                           register_of_cell(f, slot_cells.cell(0, 0)), format_lines};
}

// The zones number consecutive cells from the first slot cell on: a kind
// that is exported must keep its cells there.
constexpr bool exported_kinds_lie_in_slot_cells() {
    for (const module_kind &k : module_kinds)
        if (k.exported && k.family != &slot_family) return false;
    return true;
}
static_assert(exported_kinds_lie_in_slot_cells(), "every exported kind lies in the slot cells");

constexpr page_template zone_item = split_template(zone_item_text);
constexpr page_template block_opening = split_template(block_opening_text);
constexpr page_template id_entry = split_template(id_entry_text::text.data);
constexpr page_template generating_info = split_template(generating_info_text);

bool append_item(append_file &f, const text_out &t) { return t.ok() && f.append(t.data(), t.length()); }

bool write_zone(append_file &f, const register_format &fmt, int zone, int start, int end) {
    char text[zone_item_max];
    text_out t(text, sizeof text);
    fill<zone_item>(t, zone, start, end, fmt.format_lines);
    return append_item(f, t);
}

// Step 1: the zones of the 24 slot channels.
bool append_register_table(const register_format &fmt, const channel_map &map, int *zone) {
    bool active[slot_channel_count] = {};
    for (int m = 0; m < slot_count; ++m) {
        if (!map.exports_module(m)) continue;
        const int channels = map.kind(m).channels;
        for (int n = 0; n < channels; ++n) active[channel_index(m, n)] = map.in_use(m, n);
    }
    append_file f(register_table_path);
    if (!f.is_open()) return false;
    const bool written = write_zones(f, fmt, active, slot_channel_count, zone);
    return f.close() && written;
}

// Step 2: the dictionary blocks.
bool append_dictionary(const register_format &fmt, const channel_map &map, const channel_labels &labels,
                       int *last_register) {
    append_file f(dictionary_path);
    if (!f.is_open()) return false;
    const bool written = write_dictionary(f, fmt, map, labels, last_register);
    return f.close() && written;
}

}  // namespace

const register_format register_formats[2] = {
    format_for(cell_registers, int_format_lines::text.data),  // integer_format
    format_for(word_registers, real_format_lines::text.data),  // float_format
};

const register_format &export_format(short float_flag) {
    return register_formats[float_flag != 0 ? float_format : integer_format];
}

int first_register(const register_format &fmt, int n) {
    return fmt.first_channel_register + fmt.registers_per_channel * n;
}

int last_register(const register_format &fmt, int n) { return first_register(fmt, n) + fmt.registers_per_channel - 1; }

int leading_end(const register_format &fmt) { return fmt.first_channel_register - 1; }

bool write_zones(append_file &f, const register_format &fmt, const bool *active, int count, int *zone_out) {
    const int per_channel = fmt.registers_per_channel;
    const int span_limit = fmt.max_growing_span;
    int zone = 0;
    int start = 1;
    int end = leading_end(fmt);
    // The current zone is not written yet (the logger's DoWrite).
    bool zone_pending = true;
    bool ok = true;
    for (int n = 0; n < count && ok; ++n) {
        if (active[n]) {
            // A full zone is written once; one already written when an
            // inactive channel ended it is not written again.
            if (zone_pending && end - start > span_limit) {
                ok = write_zone(f, fmt, zone, start, end);
                zone_pending = false;
            }
            if (last_register(fmt, n) == end + per_channel && end - start <= span_limit) {
                end += per_channel;
            } else {
                ++zone;
                start = first_register(fmt, n);
                end = last_register(fmt, n);
            }
            zone_pending = true;
        } else if (zone_pending) {
            ok = write_zone(f, fmt, zone, start, end);
            zone_pending = false;
        }
    }
    if (ok && zone_pending) ok = write_zone(f, fmt, zone, start, end);
    *zone_out = zone;
    return ok;
}

bool write_dictionary(append_file &f, const register_format &fmt, const channel_map &map,
                      const channel_labels &labels, int *last_register) {
    // Only slots can be exported (exported_kinds_lie_in_slot_cells).
    for (int m = 0; m < slot_count; ++m) {
        if (!map.module_exported(m)) continue;
        char text[block_max];
        text_out t(text, sizeof text);
        fill<block_opening>(t, channel_map::name(m, dictionary_naming));
        int last = 0;
        const int channels = map.kind(m).channels;
        for (int n = 0; n < channels; ++n) {
            if (!map.in_use(m, n)) continue;
            last = register_of_cell(*fmt.numbering, map.cell(m, n));
            fill<id_entry>(t, labels.of(m, n), labels.of(m, n), last);
        }
        t.put(block_closing_text, sizeof block_closing_text - 1);
        if (!append_item(f, t)) return false;
        *last_register = last;
    }
    return true;
}

int save_upgrade_generating_info(int zone_id, int svid_id) {
    char text[generating_info_max];
    text_out t(text, sizeof text);
    fill<generating_info>(t, zone_id, svid_id);
    if (!t.ok() || !replace_file(generating_info_path, t.data(), t.length(), existing_file_mode)) return 0;
    std::fputs(progress_note, stdout);
    return 1;
}

int run_register_export() {
    const float_flag flag = read_float_flag().value_or(float_flag{});
    const slot_settings slots = read_slot_settings().value_or(slot_settings{});
    const channel_map map(slots, flag);
    std::optional<channel_labels> labels = read_labels();  // 39 KiB: not copied by value_or
    if (!labels) labels.emplace();
    const register_format &fmt = export_format(flag.float_enabled());
    int zone = 0;
    int last_register = 0;
    if (!append_register_table(fmt, map, &zone)) return 0;
    if (!append_dictionary(fmt, map, *labels, &last_register)) return 0;
    save_upgrade_generating_info(zone + 1, last_register);
    return 0;
}

}  // namespace linear
