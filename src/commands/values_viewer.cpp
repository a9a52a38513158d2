// Values viewer (-v): the table of the values currently published in the
// server segment, one section per present module (commands/values_view.h
// says what it holds). Every value shown comes from one copy of the image,
// taken under the lock.
#include <cstddef>
#include <cstdio>

#include "commands/commands.h"
#include "commands/exchange_report.h"
#include "commands/values_view.h"
#include "exchange/image.h"
#include "exchange/memory.h"
#include "logger_files/channel_map.h"
#include "logger_files/float_flag.h"
#include "logger_files/labels.h"
#include "logger_files/sat_config.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"
#include "text/html_escape.h"
#include "text/page_text.h"

namespace linear {
namespace {

constexpr char table_open[] = "<br /><br /><center><table border=\"0\" width=\"460\">";
// A module's heading row: the opening, its name, the closing.
constexpr char heading_open[] = "<tr><td colspan=\"3\">&nbsp;</td></tr><tr><td colspan=\"3\"> <center><span class=\"standard_blue\"><b>";
constexpr char heading_close[] = "</b></span></center> </td></tr>";
constexpr char int_value_row_text[] = "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">%d</span></center></td>";
constexpr char float_value_row_text[] = "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">%f</span></center></td>";
constexpr char disabled_row_text[] = "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">Disabled</span></center></td>";
constexpr char int_status_row_text[] = "<tr><td>&nbsp;</td><td><center>STATUS</center></td><td><center><span class=\"standard_red\">%d</span></center></td>";
constexpr char float_status_row_text[] = "<tr><td>&nbsp;</td><td><center>STATUS</center></td><td><center><span class=\"standard_red\">%f</span></center></td>";
constexpr char label_error[] = "CFG ERROR";
constexpr char table_close[] = "<tr><td colspan=\"3\"> <center><input type=\"button\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\" onclick=\"window.location.href = 'values-viewer.php';\" /></center></td></tr></table></center><br /><br />";

constexpr page_template int_value_row = split_template(int_value_row_text);
constexpr page_template float_value_row = split_template(float_value_row_text);
constexpr page_template disabled_row_line = split_template(disabled_row_text);
constexpr page_template int_status_row = split_template(int_status_row_text);
constexpr page_template float_status_row = split_template(float_status_row_text);

// The longest label text the viewer prints, and room for it escaped.
constexpr std::size_t label_length_max = static_cast<std::size_t>(label_size - 1);
constexpr std::size_t escaped_label_size = html_escaped_size(label_length_max);

// The HTML table of the viewer's model: a heading row per module ("CFG
// ERROR" before it when its labels could not be read), its status row, then
// its value rows, each label escaped.
class html_values_page {
public:
    explicit html_values_page(text_out &out) : out_(out) {}

    void heading(label_text name, bool labels_unreadable) {
        if (labels_unreadable) out_.put(label_error, sizeof label_error - 1);
        out_.put(heading_open, sizeof heading_open - 1);
        out_.put(name.text, name.capacity);
        out_.put(heading_close, sizeof heading_close - 1);
    }
    void status(const shown_value &v) {
        if (v.form == value_form::float_value)
            fill<float_status_row>(out_, v.real());
        else
            fill<int_status_row>(out_, v.integer());
    }
    void row(int number, label_text label, const shown_value &v) {
        // Labels come from the logger's files; escaped, they can never add
        // markup to the page.
        const std::size_t length = label.capacity < label_length_max ? label.capacity : label_length_max;
        const char *text = html_escaped(label.text, length, label_);
        if (v.form == value_form::float_value)
            fill<float_value_row>(out_, number, text, v.real());
        else if (v.form == value_form::int_value)
            fill<int_value_row>(out_, number, text, v.integer());
        else
            fill<disabled_row_line>(out_, number, text);
    }

private:
    text_out &out_;
    char label_[escaped_label_size];
};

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
    html_values_page page(out);
    show_values(image, map, *labels, page);
    out.put(table_close, sizeof table_close - 1);
    out.flush();
    return 0;
}

}  // namespace linear
