// Register map export (-g): appends the zones of the active slot channels to
// the logger's register table, one data-dictionary block per slot with
// active channels to its data dictionary, and records the zone count and the
// last register used in the generating info file.
//
// Every item is built whole in a local buffer and reaches its file in one
// write of an unbuffered stream; an item whose write fails is cut off the
// file again, so the logger never finds half an item. A step that cannot
// open or write its file ends the export there: what was appended before
// stays, the later steps are skipped, and the progress note appears only
// when the generating info file was written.
#include "register_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "commands.h"
#include "device_tables.h"
#include "paths.h"

namespace {

// Zone members that depend on the format, each a whole line.
constexpr char int_format_line[] = "         <SI name = \"Format\" type = \"string\">'INT'</SI>\n";
constexpr char real_format_line[] = "         <SI name = \"Format\" type = \"string\">'REAL'</SI>\n";
constexpr char reg_used_1_line[] = "         <SI name = \"RegUsed\" type = \"int\">'1'</SI>\n";
constexpr char reg_used_2_line[] = "         <SI name = \"RegUsed\" type = \"int\">'2'</SI>\n";

// One zone item: zone number, first and last register, then the Format and
// RegUsed lines of the export's format.
constexpr char zone_item_text[] =
    "      <SI name = \"Zone%d\" type = \"list\">\n"
    "         <SI name = \"Base\" type = \"int\">'0'</SI>\n"
    "         <SI name = \"Range_IDMin\" type = \"int\">'%d'</SI>\n"
    "         <SI name = \"Range_IDMax\" type = \"int\">'%d'</SI>\n"
    "%s"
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

// ID entry: the label, the label again as Script, the register.
constexpr char id_entry_text[] =
    "\t\t\t<SI name = \"ID\" type = \"list\">'%s'<SI name = \"Description\" type = \"string\"/>\n"
    "                  <SI name = \"Mapping\" type = \"list\">\n"
    "                     <SI name = \"Script\" type = \"string\">'%s'</SI>\n"
    "                     <SI name = \"DataID\" type = \"list\">\n"
    "                        <SI name = \"SVidx\" type = \"string\">'0.0.0.%d'</SI>\n"
    "                     </SI>\n"
    "                  </SI>\n"
    "               </SI>\n";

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

constexpr const char *dictionary_slot_names[slot_count] = {"SLOT_A", "SLOT_B", "SLOT_C"};
constexpr int card_name_size = 20;

constexpr char generating_info_text[] = "%d\r\n%d\r\n";
constexpr char progress_note[] = "Generating the file..";

// Longest decimal text of an int, sign included.
constexpr size_t int_text_max = 11;

constexpr size_t larger(size_t a, size_t b) { return a > b ? a : b; }

constexpr size_t zone_item_max = sizeof zone_item_text + 3 * int_text_max +
                                 larger(sizeof int_format_line, sizeof real_format_line) +
                                 larger(sizeof reg_used_1_line, sizeof reg_used_2_line);
constexpr size_t id_entry_max = sizeof id_entry_text + 2 * (label_size - 1) + int_text_max;
constexpr size_t block_max = sizeof block_opening_text + card_name_size +
                             channels_per_module * id_entry_max + sizeof block_closing_text;
constexpr size_t generating_info_max = sizeof generating_info_text + 2 * int_text_max;

// A register is one 4-byte cell in the integer format and one 16-bit word
// in the float format, numbered from 1 at byte 0 of the exchange image.
constexpr register_format format_for(int register_bytes, const char *format_line, const char *reg_used_line) {
    return register_format{cell_size / register_bytes,
                           max_zone_registers - 1 - cell_size / register_bytes,
                           slot_cell_offset(0) / register_bytes + 1, format_line, reg_used_line};
}

// Text built piece by piece into a caller's fixed buffer; ok turns false
// for good if a piece does not fit.
struct item_text {
    char *text;
    size_t size;
    size_t len;
    bool ok;
};

void add(item_text &t, const char *format, ...) __attribute__((format(printf, 2, 3)));

void add(item_text &t, const char *format, ...) {
    if (!t.ok) return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(t.text + t.len, t.size - t.len, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= t.size - t.len) {
        t.ok = false;
        return;
    }
    t.len += static_cast<size_t>(n);
}

// Opens an export file with no stream buffer, so that each item goes to the
// file in a write of its own and nothing of a failed item waits in a buffer
// to be flushed at close.
FILE *open_export(const char *path, const char *mode) {
    FILE *f = std::fopen(path, mode);
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// Appends one whole item; on a failed write the file is cut back to the
// size it had before the item.
bool append_item(FILE *f, const item_text &t) {
    if (!t.ok) return false;
    const int fd = fileno(f);
    struct stat before;
    const bool sized = fd >= 0 && fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    if (std::fwrite(t.text, 1, t.len, f) == t.len && std::fflush(f) == 0) return true;
    if (sized && ftruncate(fd, before.st_size) != 0) {
        // Nothing more can be done: the item stays cut short.
    }
    return false;
}

// Closes an export file; true only when everything written reached it.
bool close_export(FILE *f, bool written) {
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

bool write_zone(FILE *f, const register_format &fmt, int zone, int start, int end) {
    char text[zone_item_max];
    item_text t{text, sizeof text, 0, true};
    add(t, zone_item_text, zone, start, end, fmt.format_line, fmt.reg_used_line);
    return append_item(f, t);
}

bool channel_active(int m, int n) { return slot_present(m) && slot_channel_in_use(m, n); }

bool slot_has_channel_in_use(int m) {
    for (int n = 0; n < channels_per_module; ++n)
        if (slot_channel_in_use(m, n)) return true;
    return false;
}

// Step 1: the zones of the 24 slot channels.
bool append_register_table(const register_format &fmt, int *zone) {
    bool active[slot_channel_count];
    for (int m = 0; m < slot_count; ++m)
        for (int n = 0; n < channels_per_module; ++n) active[m * channels_per_module + n] = channel_active(m, n);
    FILE *f = open_export(register_table_path, "a");
    if (!f) return false;
    const bool written = write_zones(f, fmt, active, slot_channel_count, zone);
    return close_export(f, written);
}

// Step 2: the dictionary blocks.
bool append_dictionary(const register_format &fmt, int *svc) {
    FILE *f = open_export(dictionary_path, "a");
    if (!f) return false;
    const bool written = write_dictionary(f, fmt, svc);
    return close_export(f, written);
}

}  // namespace

const register_format register_formats[2] = {
    format_for(cell_size, int_format_line, reg_used_1_line),  // integer_format
    format_for(2, real_format_line, reg_used_2_line),         // float_format
};

int zone_id;
int svid_id;

const register_format &export_format(short float_flag) {
    return register_formats[float_flag != 0 ? float_format : integer_format];
}

int first_register(const register_format &fmt, int n) { return fmt.first_channel_register + fmt.R * n; }

int last_register(const register_format &fmt, int n) { return first_register(fmt, n) + fmt.R - 1; }

int leading_end(const register_format &fmt) { return fmt.first_channel_register - 1; }

bool write_zones(FILE *f, const register_format &fmt, const bool *active, int count, int *zone_out) {
    int zone = 0;
    int start = 1;
    int end = leading_end(fmt);
    int DoWrite = 1;
    bool ok = true;
    for (int n = 0; n < count && ok; ++n) {
        if (active[n]) {
            // A full zone is written once; one already written when an
            // inactive channel ended it is not written again.
            if (DoWrite == 1 && end - start > fmt.L) {
                ok = write_zone(f, fmt, zone, start, end);
                DoWrite = 0;
            }
            if (last_register(fmt, n) == end + fmt.R && end - start <= fmt.L) {
                end += fmt.R;
            } else {
                ++zone;
                start = first_register(fmt, n);
                end = last_register(fmt, n);
            }
            DoWrite = 1;
        } else if (DoWrite == 1) {
            ok = write_zone(f, fmt, zone, start, end);
            DoWrite = 0;
        }
    }
    if (ok && DoWrite == 1) ok = write_zone(f, fmt, zone, start, end);
    *zone_out = zone;
    return ok;
}

bool write_dictionary(FILE *f, const register_format &fmt, int *svc) {
    for (int m = 0; m < slot_count; ++m) {
        const char *card_name = dictionary_slot_names[m];
        if (!slot_present(m) || !slot_has_channel_in_use(m)) continue;
        char text[block_max];
        item_text t{text, sizeof text, 0, true};
        add(t, block_opening_text, card_name);
        int last = 0;
        for (int n = 0; n < channels_per_module; ++n) {
            if (!slot_channel_in_use(m, n)) continue;
            // The reader keeps labels NUL-terminated; bound them all the same.
            char label[label_size];
            std::memcpy(label, channels_label[m][n], label_size - 1);
            label[label_size - 1] = '\0';
            last = first_register(fmt, m * channels_per_module + n);
            add(t, id_entry_text, label, label, last);
        }
        add(t, "%s", block_closing_text);
        if (!append_item(f, t)) return false;
        *svc = last;
    }
    return true;
}

int save_upgrade_generating_info() {
    FILE *f = std::fopen(generating_info_path, "w");
    if (!f) return 0;
    char text[generating_info_max];
    item_text t{text, sizeof text, 0, true};
    add(t, generating_info_text, zone_id, svid_id);
    const bool written = t.ok && std::fwrite(t.text, 1, t.len, f) == t.len;
    if (!close_export(f, written)) return 0;
    std::fputs(progress_note, stdout);
    return 1;
}

int run_register_export() {
    float_enabled = static_cast<short>(is_float_enabled());
    read_settings();
    read_labels();
    const register_format &fmt = export_format(float_enabled);
    int zone = 0;
    int svc = 0;
    if (!append_register_table(fmt, &zone)) return 0;
    if (!append_dictionary(fmt, &svc)) return 0;
    svid_id = svc;
    zone_id = zone + 1;
    save_upgrade_generating_info();
    return 0;
}
