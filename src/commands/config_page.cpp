// Configuration page (-c): the settings form of every channel. A present
// module gets a table of one row per channel of its kind, an absent one
// hidden fields that carry its settings along, so the Save handler always
// sends every channel.
#include "commands/commands.h"
#include "commands/version.h"
#include "exchange/channels.h"
#include "logger_files/channel_map.h"
#include "settings/save_arguments.h"
#include "settings/settings_file.h"
#include "text/page_text.h"
#include "text/posted_value.h"

namespace linear {
namespace {

// Every piece of the page, whole, as the logger's web interface expects it.
constexpr char page_title[] = "<br /><center><b>Linear Plug-In v" LINEAR_PLUGIN_VERSION "</b><form id=\"linear_cfg\">";
constexpr char module_open_text[] = "<br><fieldset><legend>%s</legend><table>";
constexpr char header_row[] = "<tr><td><center><b>Enable</b></center></td> <td><center><b>In Min</b></center></td> <td><center><b>In Max</b></center></td> <td><center><b>Out Min</b></center></td> <td><center><b>Out Max</b></center></td></tr>";
constexpr char row_editable_text[] = "<tr><td><b>Ch%d</b><input type=\"checkbox\" id=\"ch_en_%d\"> </td><td> <input type=\"text\" id=\"in_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\" > </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"out_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"out_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"></td></tr>";
constexpr char row_editable_ticked_text[] = "<tr><td><b>Ch%d</b><input type=\"checkbox\" id=\"ch_en_%d\" checked> </td><td><input type=\"text\" id=\"in_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"out_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"></td><td> <input type=\"text\" id=\"out_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"></td></tr>";
constexpr char row_read_only_text[] = "<tr><td><font color=\"grey\"> <b>Ch%d</b></font><input type=\"checkbox\" id=\"ch_en_%d\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" style=\"width: 90px;\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" style=\"width: 90px;\" readonly=\"true\"></td><td><input type=\"text\" id=\"out_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" style=\"width: 90px;\" readonly=\"true\"> </td><td> <input type=\"text\" id=\"out_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" style=\"width: 90px;\" readonly=\"true\"></td></tr>";
constexpr char row_read_only_flagged_text[] = "<tr><td><font color=\"grey\"> <b>Ch%d</b></font><input type=\"checkbox\" id=\"ch_en_%d\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" style=\"width: 90px;\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" style=\"width: 90px;\" readonly=\"true\"></td><td> <input type=\"text\" id=\"out_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" style=\"width: 90px;\" readonly=\"true\"></td><td> <input type=\"text\" id=\"out_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\" style=\"width: 90px;\" readonly=\"true\"></td></tr>";
constexpr char module_close[] = "</table></fieldset>";
constexpr char hidden_fields_text[] = "<input type=\"hidden\" id=\"ch_en_%d\"><input type=\"hidden\" id=\"in_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\"> <input type=\"hidden\" id=\"in_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\"> <input type=\"hidden\" id=\"out_min_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\">  <input type=\"hidden\" id=\"out_max_%d\" value=\"" LINEAR_RANGE_VALUE_CONVERSION "\">";
// Ends inside the Save button's onclick attribute.
constexpr char buttons[] = "</form><br> <input type=\"button\" value=\"Back\" class=\"btn_red\" onmouseover=\"this.className='btn_red_hover'\" onmouseout=\"this.className='btn_red'\" onclick=\"window.location = 'inputs-configuration.php'\"> <input type=\"button\" value=\"Save\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" onclick=\"if ( ";
constexpr char check_first[] = "check_float('in_min_%d') == true && check_float('in_max_%d')  == true && check_float('out_min_%d')  == true && check_float('out_max_%d')";
constexpr char check_next[] = " == true && check_float('in_min_%d')  == true && check_float('in_max_%d') == true && check_float('out_min_%d') == true && check_float('out_max_%d')";
constexpr char call_open[] = ") save_linear(";
constexpr char values_first[] = "get_value('in_min_%d'), get_value('in_max_%d'), get_value('out_min_%d'), get_value('out_max_%d')";
constexpr char values_next[] = ", get_value('in_min_%d'), get_value('in_max_%d'), get_value('out_min_%d'), get_value('out_max_%d')";
constexpr char box_state[] = ", is_checked('ch_en_%d')";
constexpr char call_close[] = ");\"><br /><br /></center>";

constexpr page_template module_open = split_template(module_open_text);
constexpr page_template editable_row = split_template(row_editable_text);
constexpr page_template editable_ticked_row = split_template(row_editable_ticked_text);
constexpr page_template read_only_row = split_template(row_read_only_text);
constexpr page_template read_only_flagged_row = split_template(row_read_only_flagged_text);
constexpr page_template hidden_fields = split_template(hidden_fields_text);

// Every field in these five is the same channel's index, so fill_numbered needs just one number
// for each.
constexpr page_template check_first_channel = split_template(check_first);
constexpr page_template check_next_channel = split_template(check_next);
constexpr page_template values_first_channel = split_template(values_first);
constexpr page_template values_next_channel = split_template(values_next);
constexpr page_template box_state_of_channel = split_template(box_state);

// Each group's argument text of a channel (save_arguments.h gives the
// groups and their order): `opening` for channel 0 where the group opens the
// list, `following` for every other channel. A group without its texts here
// does not compile.
template <save_value_group G>
struct argument_text;
template <>
struct argument_text<save_value_group::range_fields> {
    static constexpr const page_template &opening = values_first_channel;
    static constexpr const page_template &following = values_next_channel;
};
template <>
struct argument_text<save_value_group::enable> {
    static constexpr const page_template &following = box_state_of_channel;
};

template <save_value_group G>
void put_arguments(text_out &out) {
    using text = argument_text<G>;
    int k = 0;
    if constexpr (opens_save_values<G>) fill_numbered<text::opening>(out, k++);
    for (; k < channel_count; ++k) fill_numbered<text::following>(out, k);
}

// Every row template takes the channel number, then the channel index
// before each of its four values.
template <const page_template &T>
void put_row(text_out &out, const linear_settings &s, int n, int k) {
    // The index comes twice at the start, for the ids of the checkbox and of in_min. With n = 0
    // and k = 24 the row reads Ch1 and its ids are ch_en_24, in_min_24 and so on. A value of 2.5
    // is shown as 2.500.
    fill<T>(out, n + 1, k, k, s.in_min[k], k, s.in_max[k], k, s.out_min[k], k, s.out_max[k]);
}

void print_hidden_fields(text_out &out, const linear_settings &s, int m, int first) {
    for (int n = first; n < channels_per_module; ++n) {
        const int k = channel_index(m, n);
        fill<hidden_fields>(out, k, k, s.in_min[k], k, s.in_max[k], k, s.out_min[k], k, s.out_max[k]);
    }
}

// A present module: its rows are editable where the channel is in use. The
// channels its kind does not have travel as hidden fields, as an absent
// module's do.
void print_module_table(text_out &out, const linear_settings &s, const channel_map &map, int m) {
    fill<module_open>(out, channel_map::name(m, form_naming));
    out.put(header_row, sizeof header_row - 1);
    const int channels = map.kind(m).channels;
    for (int n = 0; n < channels; ++n) {
        const int k = channel_index(m, n);
        // Neither read-only template ticks its box: a channel out of use
        // never looks enabled.
        const bool flagged = s.ch_en[k] != 0;
        if (map.in_use(m, n))
            flagged ? put_row<editable_ticked_row>(out, s, n, k) : put_row<editable_row>(out, s, n, k);
        else
            flagged ? put_row<read_only_flagged_row>(out, s, n, k) : put_row<read_only_row>(out, s, n, k);
    }
    out.put(module_close, sizeof module_close - 1);
    print_hidden_fields(out, s, m, channels);
}

// The Save button's handler: validate every range field of every channel,
// then pass them and every channel's box state to save_linear in the order
// of the save's values, which is that of its parameter list. (Fixed
// text, but built at each run: as a constant it would add 40 KB to the
// executable, and so to the resident memory of every command.)
void print_save_handler(text_out &out) {
    out.put(buttons, sizeof buttons - 1);
    fill_numbered<check_first_channel>(out, 0);
    for (int k = 1; k < channel_count; ++k) fill_numbered<check_next_channel>(out, k);
    out.put(call_open, sizeof call_open - 1);
    for_each_save_group([&out](auto group) { put_arguments<decltype(group)::value>(out); });
    out.put(call_close, sizeof call_close - 1);
}

}  // namespace

int run_config_page() {
    const linear_settings settings = read_settings_file(true).value_or(linear_settings{});
    const sat_table sats = read_sat_table().value_or(sat_table{});
    const slot_settings slots = read_slot_settings().value_or(slot_settings{});
    // The page shows no value, so the cells' form does not matter here.
    const channel_map map(slots, sats, float_flag{});

    char buffer[page_buffer_size];
    text_out out(buffer, sizeof buffer, 1);
    out.put(page_title, sizeof page_title - 1);
    for (int m = 0; m < module_count; ++m) {
        if (map.present(m))
            print_module_table(out, settings, map, m);
        else
            print_hidden_fields(out, settings, m, 0);
    }
    print_save_handler(out);
    out.flush();
    return 0;
}

}  // namespace linear
