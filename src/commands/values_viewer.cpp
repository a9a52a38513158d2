// Values viewer (-v): the table of the values currently published in the
// server segment, one section per present slot and per analog satellite.
// Every value shown comes from one copy of the image, taken under the lock.
#include <cstddef>
#include <cstdio>

#include "commands/commands.h"
#include "commands/exchange_report.h"
#include "exchange/image.h"
#include "exchange/memory.h"
#include "logger_files/channel_map.h"
#include "logger_files/float_flag.h"
#include "logger_files/labels.h"
#include "logger_files/sat_config.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"
#include "text/page_text.h"

namespace linear {
namespace {

constexpr char table_open[] = "<br /><br /><center><table border=\"0\" width=\"460\">";
constexpr char heading_text[] = "<tr><td colspan=\"3\">&nbsp;</td></tr><tr><td colspan=\"3\"> <center><span class=\"standard_blue\"><b>%s</b></span></center> </td></tr>";
constexpr char int_value_row_text[] = "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">%d</span></center></td>";
constexpr char float_value_row_text[] = "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">%f</span></center></td>";
constexpr char disabled_row_text[] = "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">Disabled</span></center></td>";
constexpr char int_status_row_text[] = "<tr><td>&nbsp;</td><td><center>STATUS</center></td><td><center><span class=\"standard_red\">%d</span></center></td>";
constexpr char float_status_row_text[] = "<tr><td>&nbsp;</td><td><center>STATUS</center></td><td><center><span class=\"standard_red\">%f</span></center></td>";
constexpr char label_error[] = "CFG ERROR";
constexpr char table_close[] = "<tr><td colspan=\"3\"> <center><input type=\"button\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\" onclick=\"window.location.href = 'values-viewer.php';\" /></center></td></tr></table></center><br /><br />";

constexpr page_template heading_row = split_template(heading_text);
constexpr page_template int_value_row = split_template(int_value_row_text);
constexpr page_template float_value_row = split_template(float_value_row_text);
constexpr page_template disabled_row = split_template(disabled_row_text);
constexpr page_template int_status_row = split_template(int_status_row_text);
constexpr page_template float_status_row = split_template(float_status_row_text);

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
void print_value_row(text_out &out, const exchange_image &image, int channel_number, const char *label, int offset,
                     bool float_form) {
    const unsigned char *cell = image.bytes + offset;
    if (float_form)
        fill<float_value_row>(out, channel_number, label, read_float_cell(cell));
    else
        fill<int_value_row>(out, channel_number, label, read_int_cell(cell));
}

// Every channel of a present slot is listed, in use or not.
void print_slot_section(text_out &out, const exchange_image &image, const channel_map &map,
                        const channel_labels &labels) {
    char label[escaped_label_size];
    for (int m = 0; m < slot_count; ++m) {
        if (!map.present(m)) continue;
        fill<heading_row>(out, channel_map::name(m, viewer_naming));
        const bool float_form = map.float_form(m);
        for (int n = 0; n < channels_per_module; ++n)
            print_value_row(out, image, n + 1, html_escaped(labels.of(m, n), label_size, label), map.cell(m, n),
                            float_form);
    }
}

// A satellite's channels in use show their values, the others "Disabled".
// A satellite whose labels cannot be read is listed all the same, under the
// labels of the last good read: labels lives across the satellites for that
// reason.
void print_satellite_section(text_out &out, const exchange_image &image, const channel_map &map) {
    char label[escaped_label_size];
    sat_labels labels{};
    for (int s = 0; s < sat_count; ++s) {
        const int m = module_of_sat(s);
        if (!map.present(m)) continue;
        if (const auto read = read_sat_labels(s, map.kind(m).sat_type))
            labels = *read;
        else
            out.put(label_error, sizeof label_error - 1);
        fill<heading_row>(out, channel_map::name(m, viewer_naming));
        const bool float_form = map.float_form(m);
        const unsigned char *status = image.bytes + channel_map::status_cell(m);
        if (float_form)
            fill<float_status_row>(out, read_float_cell(status));
        else
            fill<int_status_row>(out, read_int_cell(status));
        for (int n = 0; n < channels_per_module; ++n) {
            const char *text = html_escaped(labels[n].data(), sat_label_size, label);
            if (map.in_use(m, n))
                print_value_row(out, image, n + 1, text, map.cell(m, n), float_form);
            else
                fill<disabled_row>(out, n + 1, text);
        }
    }
}

}  // namespace

int run_values_viewer() {
    const float_flag flag = read_float_flag().value_or(float_flag{});
    // The viewer adds nothing to what the attach sequence met.
    const attach_result attached = attach_exchange_memory(end_on_exchange_failure);
    if (!report_attach(attached)) {
        std::fflush(stdout);
        return 0;
    }
    exchange_image image;
    attached.memory.refresh_from_server(image);
    std::optional<channel_labels> labels = read_labels();  // 39 KiB: not copied by value_or
    if (!labels) labels.emplace();
    const slot_settings slots = read_slot_settings().value_or(slot_settings{});
    std::optional<sat_table> sats = read_sat_table();  // 5 KiB: not copied by value_or
    if (!sats) sats.emplace();
    const channel_map map(slots, *sats, flag);
    char buffer[page_buffer_size];
    text_out out(buffer, sizeof buffer, 1);
    out.put(table_open, sizeof table_open - 1);
    print_slot_section(out, image, map, *labels);
    print_satellite_section(out, image, map);
    out.put(table_close, sizeof table_close - 1);
    out.flush();
    return 0;
}

}  // namespace linear
