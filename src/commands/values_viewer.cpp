// Values viewer (-v): the table of the values currently published in the
// server segment, one section per present slot and per analog satellite.
// Every value shown comes from one copy of the image, taken under the lock.
#include <cstddef>
#include <cstdio>

#include "commands/commands.h"
#include "exchange/image.h"
#include "exchange/memory.h"
#include "logger_files/float_flag.h"
#include "logger_files/labels.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"
#include "logger_files/sat_config.h"

namespace linear {
namespace {

enum viewer_piece {
    TABLE_OPEN,
    SLOT_HEADING,
    SAT_HEADING,
    INT_VALUE_ROW,
    FLOAT_VALUE_ROW,
    DISABLED_ROW,
    INT_STATUS_ROW,
    FLOAT_STATUS_ROW,
    LABEL_ERROR,
    TABLE_CLOSE,
    VIEWER_PIECE_COUNT
};

const char *const viewer_text[VIEWER_PIECE_COUNT] = {
    // TABLE_OPEN
    "<br /><br /><center><table border=\"0\" width=\"460\">",
    // SLOT_HEADING
    "<tr><td colspan=\"3\">&nbsp;</td></tr><tr><td colspan=\"3\"> <center><span class=\"standard_blue\"><b>%s</b></span></center> </td></tr>",
    // SAT_HEADING
    "<tr><td colspan=\"3\">&nbsp;</td></tr><tr><td colspan=\"3\"> <center><span class=\"standard_blue\"><b>SAT %d</b></span></center> </td></tr>",
    // INT_VALUE_ROW
    "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">%d</span></center></td>",
    // FLOAT_VALUE_ROW
    "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">%f</span></center></td>",
    // DISABLED_ROW
    "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">Disabled</span></center></td>",
    // INT_STATUS_ROW
    "<tr><td>&nbsp;</td><td><center>STATUS</center></td><td><center><span class=\"standard_red\">%d</span></center></td>",
    // FLOAT_STATUS_ROW
    "<tr><td>&nbsp;</td><td><center>STATUS</center></td><td><center><span class=\"standard_red\">%f</span></center></td>",
    // LABEL_ERROR
    "CFG ERROR",
    // TABLE_CLOSE
    "<tr><td colspan=\"3\"> <center><input type=\"button\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\" onclick=\"window.location.href = 'values-viewer.php';\" /></center></td></tr></table></center><br /><br />",
};

const char *const slot_heading[slot_count] = {"Slot A", "Slot B", "Slot C"};

// The longest replacement below ("&quot;") is six characters.
constexpr std::size_t escape_growth = 6;
constexpr std::size_t escaped_label_size = (label_size - 1) * escape_growth + 1;

// Copies the label (at most label_capacity bytes, NUL-terminated or not)
// into out with the HTML metacharacters replaced by entities. Labels come
// from the logger's files; escaped, they can never add markup to the page.
const char *html_escaped(const char *label, std::size_t label_capacity, char (&out)[escaped_label_size]) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < label_capacity && i < label_size - 1 && label[i] != '\0'; ++i) {
        const char *entity = nullptr;
        switch (label[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        default: out[o++] = label[i]; continue;
        }
        while (*entity != '\0') out[o++] = *entity++;
    }
    out[o] = '\0';
    return out;
}

// One value row: the cell at offset in float or integer form.
void print_value_row(const exchange_image &image, int channel_number, const char *label, int offset,
                     bool float_form) {
    const unsigned char *cell = image.bytes + offset;
    if (float_form)
        std::printf(viewer_text[FLOAT_VALUE_ROW], channel_number, label, double(read_float_cell(cell)));
    else
        std::printf(viewer_text[INT_VALUE_ROW], channel_number, label, read_int_cell(cell));
}

// Every channel of a present slot is listed, in use or not; slot cells
// follow the float flag.
void print_slot_section(const exchange_image &image, const slot_settings &slots, const channel_labels &labels,
                        float_flag flag) {
    char label[escaped_label_size];
    for (int m = 0; m < slot_count; ++m) {
        if (!slots.slot_present(m)) continue;
        std::printf(viewer_text[SLOT_HEADING], slot_heading[m]);
        for (int n = 0; n < channels_per_module; ++n) {
            print_value_row(image, n + 1, html_escaped(labels.of(m, n), label_size, label),
                            slot_cell_offset(channel_index(m, n)), flag.slot_cells_float());
        }
    }
}

// Satellites follow their own value form. A satellite whose labels cannot
// be read is listed all the same, under the labels of the last good read:
// labels lives across the satellites for that reason.
void print_satellite_section(const exchange_image &image, const sat_table &sats) {
    char label[escaped_label_size];
    sat_labels labels{};
    for (int s = 0; s < sat_count; ++s) {
        if (!sats.analog_sat_present(s)) continue;
        if (const auto read = read_sat_labels(s, sats.sat_type[s]))
            labels = *read;
        else
            std::fputs(viewer_text[LABEL_ERROR], stdout);
        std::printf(viewer_text[SAT_HEADING], s + 1);
        const bool float_form = sats.sat_in_float_form(s);
        const unsigned char *status = image.bytes + sat_status_offset(s);
        if (float_form)
            std::printf(viewer_text[FLOAT_STATUS_ROW], double(read_float_cell(status)));
        else
            std::printf(viewer_text[INT_STATUS_ROW], read_int_cell(status));
        for (int n = 0; n < channels_per_module; ++n) {
            const char *text = html_escaped(labels[n].data(), sat_label_size, label);
            if (sats.sat_channel_enabled(s, n))
                print_value_row(image, n + 1, text, sat_cell_offset(s, n), float_form);
            else
                std::printf(viewer_text[DISABLED_ROW], n + 1, text);
        }
    }
}

}  // namespace

int run_values_viewer() {
    const float_flag flag = read_float_flag().value_or(float_flag{});
    // The segment layer reports its own failures; the viewer adds nothing.
    const attach_result attached = attach_exchange_memory();
    if (attached.status != attach_status::ok) {
        std::fflush(stdout);
        return 0;
    }
    exchange_image image;
    attached.memory.refresh_from_server(image);
    const channel_labels labels = read_labels().value_or(channel_labels{});
    std::fputs(viewer_text[TABLE_OPEN], stdout);
    print_slot_section(image, read_slot_settings().value_or(slot_settings{}), labels, flag);
    print_satellite_section(image, read_sat_table().value_or(sat_table{}));
    std::fputs(viewer_text[TABLE_CLOSE], stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace linear
