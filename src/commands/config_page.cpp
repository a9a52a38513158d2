// Configuration page (-c): the settings form of every channel. A present
// module gets a table of eight rows, an absent one hidden fields that carry
// its settings along, so the Save handler always sends all 152 channels.
#include <cstdio>

#include "commands/commands.h"
#include "exchange/channels.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"
#include "settings/settings_file.h"

namespace linear {
namespace {

// Every piece of the page, whole, as the logger's web interface expects it.
enum page_piece {
    PAGE_TITLE,
    MODULE_OPEN,
    HEADER_ROW,
    ROW_EDITABLE,
    ROW_EDITABLE_TICKED,
    ROW_READ_ONLY,
    ROW_READ_ONLY_FLAGGED,
    MODULE_CLOSE,
    HIDDEN_FIELDS,
    BUTTONS,
    CHECK_FIRST,
    CHECK_NEXT,
    CALL_OPEN,
    VALUES_FIRST,
    VALUES_NEXT,
    BOX_STATE,
    CALL_CLOSE,
    PAGE_PIECE_COUNT
};

const char *const page_text[PAGE_PIECE_COUNT] = {
    // PAGE_TITLE
    "<br /><center><b>Linear Plug-In v1.6</b><form id=\"linear_cfg\">",
    // MODULE_OPEN
    "<br><fieldset><legend>%s</legend><table>",
    // HEADER_ROW
    "<tr><td><center><b>Enable</b></center></td> <td><center><b>In Min</b></center></td> <td><center><b>In Max</b></center></td> <td><center><b>Out Min</b></center></td> <td><center><b>Out Max</b></center></td></tr>",
    // ROW_EDITABLE
    "<tr><td><b>Ch%d</b><input type=\"checkbox\" id=\"ch_en_%d\"> </td><td> <input type=\"text\" id=\"in_min_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\" > </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"out_min_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"out_max_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"></td></tr>",
    // ROW_EDITABLE_TICKED
    "<tr><td><b>Ch%d</b><input type=\"checkbox\" id=\"ch_en_%d\" checked> </td><td><input type=\"text\" id=\"in_min_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"out_min_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"></td><td> <input type=\"text\" id=\"out_max_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"></td></tr>",
    // ROW_READ_ONLY
    "<tr><td><font color=\"grey\"> <b>Ch%d</b></font><input type=\"checkbox\" id=\"ch_en_%d\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_min_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td><td><input type=\"text\" id=\"out_min_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"> </td><td> <input type=\"text\" id=\"out_max_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td></tr>",
    // ROW_READ_ONLY_FLAGGED
    "<tr><td><font color=\"grey\"> <b>Ch%d</b></font><input type=\"checkbox\" id=\"ch_en_%d\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_min_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td><td> <input type=\"text\" id=\"out_min_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td><td> <input type=\"text\" id=\"out_max_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td></tr>",
    // MODULE_CLOSE
    "</table></fieldset>",
    // HIDDEN_FIELDS
    "<input type=\"hidden\" id=\"ch_en_%d\"><input type=\"hidden\" id=\"in_min_%d\" value=\"%.3f\"> <input type=\"hidden\" id=\"in_max_%d\" value=\"%.3f\"> <input type=\"hidden\" id=\"out_min_%d\" value=\"%.3f\">  <input type=\"hidden\" id=\"out_max_%d\" value=\"%.3f\">",
    // BUTTONS: ends inside the Save button's onclick attribute
    "</form><br> <input type=\"button\" value=\"Back\" class=\"btn_red\" onmouseover=\"this.className='btn_red_hover'\" onmouseout=\"this.className='btn_red'\" onclick=\"window.location = 'inputs-configuration.php'\"> <input type=\"button\" value=\"Save\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" onclick=\"if ( ",
    // CHECK_FIRST
    "check_float('in_min_%d') == true && check_float('in_max_%d')  == true && check_float('out_min_%d')  == true && check_float('out_max_%d')",
    // CHECK_NEXT
    " == true && check_float('in_min_%d')  == true && check_float('in_max_%d') == true && check_float('out_min_%d') == true && check_float('out_max_%d')",
    // CALL_OPEN
    ") save_linear(",
    // VALUES_FIRST
    "get_value('in_min_%d'), get_value('in_max_%d'), get_value('out_min_%d'), get_value('out_max_%d')",
    // VALUES_NEXT
    ", get_value('in_min_%d'), get_value('in_max_%d'), get_value('out_min_%d'), get_value('out_max_%d')",
    // BOX_STATE
    ", is_checked('ch_en_%d')",
    // CALL_CLOSE
    ");\"><br /><br /></center>",
};

// Row template by [editable][enable flag not 0]. Neither read-only template
// ticks its box: a channel out of use never looks enabled.
const page_piece row_template[2][2] = {
    {ROW_READ_ONLY, ROW_READ_ONLY_FLAGGED},
    {ROW_EDITABLE, ROW_EDITABLE_TICKED},
};

const char *const slot_legend[slot_count] = {"SLOT A", "SLOT B", "SLOT C"};

constexpr int card_name_size = 20;

// What the page is built from.
struct page_inputs {
    linear_settings settings;
    slot_settings slots;
    sat_table sats;
};

bool module_shown(const page_inputs &in, int m) {
    if (is_slot_module(m)) return in.slots.slot_present(m);
    return in.sats.analog_sat_present(sat_of_module(m));
}

bool row_editable(const page_inputs &in, int m, int n) {
    if (is_slot_module(m)) return in.slots.slot_channel_in_use(m, n);
    return in.sats.sat_channel_enabled(sat_of_module(m), n);
}

void print_module_table(const page_inputs &in, int m) {
    const linear_settings &s = in.settings;
    char card_name[card_name_size];
    if (is_slot_module(m))
        std::snprintf(card_name, sizeof card_name, "%s", slot_legend[m]);
    else
        std::snprintf(card_name, sizeof card_name, "SAT %d", sat_of_module(m) + 1);
    std::printf(page_text[MODULE_OPEN], card_name);
    std::fputs(page_text[HEADER_ROW], stdout);
    for (int n = 0; n < channels_per_module; ++n) {
        const int k = channel_index(m, n);
        const page_piece row = row_template[row_editable(in, m, n)][s.ch_en[k] != 0];
        std::printf(page_text[row], n + 1, k, k, double(s.in_min[k]), k, double(s.in_max[k]), k,
                    double(s.out_min[k]), k, double(s.out_max[k]));
    }
    std::fputs(page_text[MODULE_CLOSE], stdout);
}

void print_hidden_fields(const linear_settings &s, int m) {
    for (int n = 0; n < channels_per_module; ++n) {
        const int k = channel_index(m, n);
        std::printf(page_text[HIDDEN_FIELDS], k, k, double(s.in_min[k]), k, double(s.in_max[k]), k,
                    double(s.out_min[k]), k, double(s.out_max[k]));
    }
}

// The Save button's handler: validate all 608 fields, then pass them and the
// 152 box states to save_linear in the order of its parameter list.
void print_save_handler() {
    std::fputs(page_text[BUTTONS], stdout);
    for (int k = 0; k < channel_count; ++k)
        std::printf(page_text[k == 0 ? CHECK_FIRST : CHECK_NEXT], k, k, k, k);
    std::fputs(page_text[CALL_OPEN], stdout);
    for (int k = 0; k < channel_count; ++k)
        std::printf(page_text[k == 0 ? VALUES_FIRST : VALUES_NEXT], k, k, k, k);
    for (int k = 0; k < channel_count; ++k) std::printf(page_text[BOX_STATE], k);
    std::fputs(page_text[CALL_CLOSE], stdout);
}

}  // namespace

int run_config_page() {
    page_inputs in;
    in.settings = read_settings_file(true).value_or(linear_settings{});
    in.sats = read_sat_table().value_or(sat_table{});
    in.slots = read_slot_settings().value_or(slot_settings{});

    std::fputs(page_text[PAGE_TITLE], stdout);
    for (int m = 0; m < module_count; ++m) {
        if (module_shown(in, m))
            print_module_table(in, m);
        else
            print_hidden_fields(in.settings, m);
    }
    print_save_handler();
    std::fflush(stdout);
    return 0;
}

}  // namespace linear
