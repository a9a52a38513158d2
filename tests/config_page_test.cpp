// Black-box tests of the configuration page (-c): the installed plug-in is
// run against logger files written by the fixture, and its output is
// compared with pages assembled here from the page's own templates.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "logger_fixture.h"
#include "settings/save_arguments.h"
#include "test_support.h"

namespace {

// The page's pieces, as the logger's web interface receives them.
const char TITLE[] = "<br /><center><b>Linear Plug-In v1.6</b><form id=\"linear_cfg\">";
// The legend slot takes the module's caption, such as SLOT A or SAT 1. The table opened here stays
// open until TABLE_END, so page() has to put the header and the eight rows between the two.
const char LEGEND[] = "<br><fieldset><legend>%s</legend><table>";
const char HEADER[] =
    "<tr><td><center><b>Enable</b></center></td> <td><center><b>In Min</b></center></td> <td><center><b>In Max</b></center></td> <td><center><b>Out Min</b></center></td> <td><center><b>Out Max</b></center></td></tr>";
const char TABLE_END[] = "</table></fieldset>";
// The four row templates take the same ten arguments in the same order: the caption number, the
// index for the box, then index and value for each of the four limits. That is what lets row()
// choose one by kind without changing its call.
const char ROW_EDIT[] =
    "<tr><td><b>Ch%d</b><input type=\"checkbox\" id=\"ch_en_%d\"> </td><td> <input type=\"text\" id=\"in_min_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\" > </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"out_min_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"out_max_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"></td></tr>";
// Apart from the word checked, this row also differs from ROW_EDIT in single spaces around the
// cells. Pages are compared byte for byte, so the two cannot be merged into one template with an
// optional attribute.
const char ROW_EDIT_TICKED[] =
    "<tr><td><b>Ch%d</b><input type=\"checkbox\" id=\"ch_en_%d\" checked> </td><td><input type=\"text\" id=\"in_min_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"> </td><td> <input type=\"text\" id=\"out_min_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"></td><td> <input type=\"text\" id=\"out_max_%d\" value=\"%.3f\" class=\"text_yellow\" onfocus=\"this.className='text_yellow_hover'\" onblur=\"this.className='text_yellow'\" style=\"width: 90px;\"></td></tr>";
const char ROW_RO[] =
    "<tr><td><font color=\"grey\"> <b>Ch%d</b></font><input type=\"checkbox\" id=\"ch_en_%d\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_min_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td><td><input type=\"text\" id=\"out_min_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"> </td><td> <input type=\"text\" id=\"out_max_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td></tr>";
// This differs from ROW_RO only in where one space falls around the out_min field. Neither
// read-only row carries checked, so the enable flag of an unused channel leaves no visible mark.
const char ROW_RO_FLAGGED[] =
    "<tr><td><font color=\"grey\"> <b>Ch%d</b></font><input type=\"checkbox\" id=\"ch_en_%d\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_min_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\">  </td><td> <input type=\"text\" id=\"in_max_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td><td> <input type=\"text\" id=\"out_min_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td><td> <input type=\"text\" id=\"out_max_%d\" value=\"%.3f\" style=\"width: 90px;\" readonly=\"true\"></td></tr>";
// The hidden enable field has neither a value nor a checked attribute, so it takes one argument
// and the template nine in all. The flag of a hidden channel therefore does not appear in the
// page.
const char HIDDEN[] =
    "<input type=\"hidden\" id=\"ch_en_%d\"><input type=\"hidden\" id=\"in_min_%d\" value=\"%.3f\"> <input type=\"hidden\" id=\"in_max_%d\" value=\"%.3f\"> <input type=\"hidden\" id=\"out_min_%d\" value=\"%.3f\">  <input type=\"hidden\" id=\"out_max_%d\" value=\"%.3f\">";
const char BUTTONS[] =
    "</form><br> <input type=\"button\" value=\"Back\" class=\"btn_red\" onmouseover=\"this.className='btn_red_hover'\" onmouseout=\"this.className='btn_red'\" onclick=\"window.location = 'inputs-configuration.php'\"> <input type=\"button\" value=\"Save\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" onclick=\"if ( ";
// The last check has no comparison after it; CHECK_NEXT starts with the missing one. Joined over
// 152 channels this gives 4 * 152 = 608 checks and 607 comparisons, with the final check standing
// bare before CALL_OPEN.
const char CHECK_FIRST[] =
    "check_float('in_min_%d') == true && check_float('in_max_%d')  == true && check_float('out_min_%d')  == true && check_float('out_max_%d')";
const char CHECK_NEXT[] =
    " == true && check_float('in_min_%d')  == true && check_float('in_max_%d') == true && check_float('out_min_%d') == true && check_float('out_max_%d')";
const char CALL_OPEN[] = ") save_linear(";
const char VALUES_FIRST[] = "get_value('in_min_%d'), get_value('in_max_%d'), get_value('out_min_%d'), get_value('out_max_%d')";
const char VALUES_NEXT[] = ", get_value('in_min_%d'), get_value('in_max_%d'), get_value('out_min_%d'), get_value('out_max_%d')";
// The leading comma is unconditional because the box states follow the 608 field values and so are
// never the first argument.
const char BOX_STATE[] = ", is_checked('ch_en_%d')";
const char CALL_CLOSE[] = ");\"><br /><br /></center>";

// The enumerators index row_templates, so both lists must keep the same order. EDIT has to stay
// first, as page_model relies on zero meaning an editable, unticked row.
enum row_kind { EDIT, EDIT_TICKED, RO, RO_FLAGGED };
const char *const row_templates[] = {ROW_EDIT, ROW_EDIT_TICKED, ROW_RO, ROW_RO_FLAGGED};

// The expected page is assembled from what the test puts in the settings
// file (values) and from an explicit statement of which modules are shown
// and how each of their rows is printed.
struct page_model {
    // A test writes this same object to the settings file and prints its expected page from it, so
    // the numbers are stated once and file and expectation cannot drift apart.
    fixture::linear_settings settings;
    // Modules 0 to 2 are slots A to C and modules 3 to 18 are satellites 1 to 16, so satellite s
    // has index s + 2.
    const char *legend[19] = {};  // nullptr: module printed as hidden fields
    // Read only for modules with a legend. Zero initialisation makes each row EDIT until a test
    // says otherwise.
    row_kind kind[19][8] = {};

    // The caption counts from 1 within the module, while the ids use the channel index over all
    // modules. Module 1, row 1 gives k = 9: the user reads Ch2, and the fields are ch_en_9,
    // in_min_9 and so on.
    std::string row(int m, int n) const {
        const int k = m * 8 + n;
        return fmt(row_templates[kind[m][n]], n + 1, k, k, double(settings.in_min[k]), k,
                   double(settings.in_max[k]), k, double(settings.out_min[k]), k,
                   double(settings.out_max[k]));
    }
    std::string hidden(int k) const {
        return fmt(HIDDEN, k, k, double(settings.in_min[k]), k, double(settings.in_max[k]), k,
                   double(settings.out_min[k]), k, double(settings.out_max[k]));
    }
    // Builds the page in output order: title, 19 modules, buttons, validation, then the call. The
    // handler part runs over all 152 channels (19 * 8) whether or not their module is shown, which
    // is why hidden modules still need fields with their ids.
    std::string page() const {
        std::string p = TITLE;
        for (int m = 0; m < 19; ++m) {
            if (legend[m]) {
                p += fmt(LEGEND, legend[m]);
                p += HEADER;
                for (int n = 0; n < 8; ++n) p += row(m, n);
                p += TABLE_END;
            } else {
                for (int n = 0; n < 8; ++n) p += hidden(m * 8 + n);
            }
        }
        p += BUTTONS;
        for (int k = 0; k < 152; ++k) p += fmt(k == 0 ? CHECK_FIRST : CHECK_NEXT, k, k, k, k);
        p += CALL_OPEN;
        // All limits come first, four per channel, and only then the 152 box states in a second
        // loop. save_linear takes its arguments by position, so the two loops must not be folded
        // into one.
        for (int k = 0; k < 152; ++k) p += fmt(k == 0 ? VALUES_FIRST : VALUES_NEXT, k, k, k, k);
        for (int k = 0; k < 152; ++k) p += fmt(BOX_STATE, k);
        p += CALL_CLOSE;
        return p;
    }
};

// The checks here do not stop the test, so the output is returned and compared even when the
// status or the error stream is wrong.
std::string config_page() {
    const command_result r = run_plugin({"-c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
}

// The search resumes one character after each hit, so overlapping occurrences would be counted as
// well.
size_t count_of(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(ConfigPage, WithNoFilesIsOnlyTitleHiddenFieldsAndButtons) {
    const page_model none;
    const std::string out = config_page();
    EXPECT_EQ(out, none.page());
    EXPECT_EQ(out.find('\n'), std::string::npos);
    EXPECT_EQ(count_of(out, "type=\"hidden\""), 152u * 5);
    EXPECT_EQ(count_of(out, "<fieldset>"), 0u);
}

// Slots A and C and satellites SAT 1 and SAT 16 shown; slot B (absent, with
// modes set), a relay satellite, an identifier-0 and an identifier-255
// satellite as hidden fields. Rows cover every pairing of editable or
// read-only with the enable flag 0, 1 and 2.
TEST(ConfigPage, ShowsPresentModulesWithTheirRowKinds) {
    fixture::slot_settings slots;
    // Slot B gets modes without being declared present. A page that judged by the modes alone
    // would show it and fail the comparison.
    slots.slot(0).slot(2, 7).all_modes(0, 1).all_modes(1, 2).all_modes(2, 3);
    slots.mode[0][0] = 0;  // out of use, enable flag 1: read-only, not ticked
    slots.mode[0][2] = 7;  // unusual mode still counts as in use
    slots.mode[0][3] = 0;  // out of use, enable flag 0
    fixture::write_slot_settings(slots);

    fixture::sat_table sats;
    // The record index is the satellite number less one. Record 1, with type 3, is the relay
    // satellite: it becomes module 4, so its channels 32 to 39 must come out hidden.
    sats.sat(0, 1, false).sat(1, 3, false).sat(15, 2, true);
    // Channels 3 and 4 of SAT 1 are channel indexes 24 + 3 = 27 and 28. Taken out of use here and
    // given flags 1 and 0 below, they cover both read-only rows on a satellite.
    sats.rec[0].mode[3] = 0;
    sats.rec[0].mode[4] = 0;
    sats.rec[2].type = 1;  // identifier 0: no satellite whatever the type
    sats.sat(3, 1, false);
    sats.rec[3].id = 255;
    fixture::write_sat_table(sats);

    page_model want;
    // The arguments are channel index, In Min, In Max, Out Min, Out Max and enable flag. Flags 1,
    // 2 and 255 all lead to a ticked row on a channel in use, so any nonzero value has to count as
    // enabled.
    want.settings.channel(0, 4.0f, 20.0f, -1.5f, 100.0f, 1)
        .channel(1, 0.25f, 1e6f, -3.0625f, 7.0f, 2)
        .channel(2, -4.0f, 4.0f, 0.0f, 1.0f, 0)
        .channel(4, 1.0f, 2.0f, 3.0f, 4.0f, 1)
        .channel(9, 9.0f, 9.5f, 9.25f, 9.125f, 1)  // slot B: hidden
        .channel(16, 16.0f, 17.0f, 18.0f, 19.0f, 255)
        .channel(27, 27.0f, 28.0f, 29.0f, 30.0f, 1)
        .channel(28, 28.0f, 29.0f, 30.0f, 31.0f, 0)
        .channel(35, 35.0f, 36.0f, 37.0f, 38.0f, 1)  // relay satellite: hidden
        .channel(151, -151.0f, 151.0f, -0.0005f, 0.0005f, 1);
    fixture::write_settings(want.settings);

    want.legend[0] = "SLOT A";
    // Each entry follows from mode and flag. Channel 0 is out of use with flag 1, channel 1 in use
    // with flag 2, channel 2 in use with flag 0, channel 3 out of use with flag 0, and channel 4
    // in use with flag 1. Channels 5 to 7 are in use and were given no settings.
    const row_kind slot_a[8] = {RO_FLAGGED, EDIT_TICKED, EDIT, RO, EDIT_TICKED, EDIT, EDIT, EDIT};
    for (int n = 0; n < 8; ++n) want.kind[0][n] = slot_a[n];
    want.legend[2] = "SLOT C";
    // Row 0 of slot C is channel 2 * 8 = 16, the one with flag 255.
    want.kind[2][0] = EDIT_TICKED;
    for (int n = 1; n < 8; ++n) want.kind[2][n] = EDIT;
    want.legend[3] = "SAT 1";
    for (int n = 0; n < 8; ++n) want.kind[3][n] = EDIT;
    want.kind[3][3] = RO_FLAGGED;
    want.kind[3][4] = RO;
    want.legend[18] = "SAT 16";
    for (int n = 0; n < 8; ++n) want.kind[18][n] = EDIT;
    // Module 18, row 7 is channel 18 * 8 + 7 = 151, the last one, so the upper end of the index
    // range is covered too.
    want.kind[18][7] = EDIT_TICKED;

    const std::string out = config_page();
    EXPECT_EQ(out, want.page());

    // The numbers as the user reads them, independent of the templates.
    EXPECT_NE(out.find("id=\"in_min_0\" value=\"4.000\""), std::string::npos);
    EXPECT_NE(out.find("id=\"in_max_0\" value=\"20.000\""), std::string::npos);
    EXPECT_NE(out.find("id=\"out_min_0\" value=\"-1.500\""), std::string::npos);
    EXPECT_NE(out.find("id=\"out_max_0\" value=\"100.000\""), std::string::npos);
    // A large value must be written out in full digits, never with an exponent.
    EXPECT_NE(out.find("id=\"in_max_1\" value=\"1000000.000\""), std::string::npos);
    // The float nearest to 0.0005 lies slightly above it, so three decimals round away from zero
    // and give -0.001.
    EXPECT_NE(out.find("id=\"out_min_151\" value=\"-0.001\""), std::string::npos);
    EXPECT_NE(out.find("<legend>SAT 1</legend>"), std::string::npos);
    EXPECT_NE(out.find("<legend>SAT 16</legend>"), std::string::npos);
    EXPECT_EQ(count_of(out, "<legend>"), 4u);
    // Channel 35 was saved with flag 1, yet its hidden box carries no sign of it.
    EXPECT_NE(out.find("<input type=\"hidden\" id=\"ch_en_35\">"), std::string::npos);
    EXPECT_NE(out.find("<input type=\"checkbox\" id=\"ch_en_0\" readonly=\"true\">"), std::string::npos);
    EXPECT_NE(out.find("<input type=\"checkbox\" id=\"ch_en_1\" checked>"), std::string::npos);
}

TEST(ConfigPage, SecondSlotChannelIsCaptionedByNumberAndIdentifiedByIndex) {
    fixture::slot_settings slots;
    slots.slot(1).all_modes(1, 1);
    fixture::write_slot_settings(slots);
    fixture::linear_settings settings;
    settings.channel(9, 4.0f, 20.0f, -1.5f, 100.0f, 1);
    fixture::write_settings(settings);

    const std::string out = config_page();
    const std::string want_row = fmt(ROW_EDIT_TICKED, 2, 9, 9, 4.0, 9, 20.0, 9, -1.5, 9, 100.0);
    // Searching for legend, header and both rows as one string also proves that they are adjacent
    // and in order. Channel 8 was not set, so its row shows zeros.
    EXPECT_NE(out.find(fmt(LEGEND, "SLOT B") + HEADER +
                       fmt(ROW_EDIT, 1, 8, 8, 0.0, 8, 0.0, 8, 0.0, 8, 0.0) + want_row),
              std::string::npos);
    for (const char *field : {"ch_en_9", "in_min_9", "in_max_9", "out_min_9", "out_max_9"}) {
        // The row holds each id once; the handler names each text field twice
        // (validation and value) and the box once.
        EXPECT_EQ(count_of(out, std::string("id=\"") + field + "\""), 1u) << field;
        // The comparison adds 1 for the four text fields and 0 for ch_en_9. The closing quote in
        // the needle keeps in_min_90 to in_min_99 from being counted as in_min_9.
        EXPECT_EQ(count_of(out, std::string("'") + field + "'"), 1u + (field[0] != 'c')) << field;
    }
}

// The handler read as the browser will: the validated fields and the
// arguments of save_linear, in order, every channel once.
TEST(ConfigPage, HandlerValidatesEveryFieldAndPassesEverySaveValueInOrder) {
    fixture::slot_settings slots;
    slots.slot(0).all_modes(0, 1);
    fixture::write_slot_settings(slots);

    const std::string out = config_page();
    const size_t onclick = out.find("onclick=\"if ( ");
    ASSERT_NE(onclick, std::string::npos);
    const size_t call = out.find(") save_linear(", onclick);
    ASSERT_NE(call, std::string::npos);
    const std::string validation = out.substr(onclick, call - onclick);
    std::string args = out.substr(call + std::string(") save_linear(").size());
    const std::string tail = ");\"><br /><br /></center>";
    ASSERT_GE(args.size(), tail.size());
    ASSERT_EQ(args.substr(args.size() - tail.size()), tail);
    args.resize(args.size() - tail.size());

    const char *const fields[linear::range_field_count] = {"in_min", "in_max", "out_min", "out_max"};
    std::vector<std::string> want_checked(linear::range_value_count);
    for (int k = 0; k < linear::channel_count; ++k)
        for (int f = 0; f < linear::range_field_count; ++f)
            want_checked[linear::range_value_index(k, f)] = std::string(fields[f]) + "_" + std::to_string(k);

    std::vector<std::string> checked;
    const std::regex check_re("check_float\\('([a-z_0-9]+)'\\)");
    for (std::sregex_iterator it(validation.begin(), validation.end(), check_re), end; it != end; ++it)
        checked.push_back((*it)[1]);
    EXPECT_EQ(checked, want_checked);
    // Each test but the last is compared with true.
    EXPECT_EQ(count_of(validation, "== true"), want_checked.size() - 1);
    const std::string last_check = "check_float('" + want_checked.back() + "')";
    EXPECT_EQ(validation.substr(validation.size() - last_check.size()), last_check);

    std::vector<std::string> values;
    size_t from = 0;
    for (;;) {
        const size_t comma = args.find(", ", from);
        values.push_back(args.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 2;
    }
    ASSERT_EQ(values.size(), static_cast<size_t>(linear::save_value_count));
    for (int k = 0; k < linear::channel_count; ++k) {
        for (int f = 0; f < linear::range_field_count; ++f) {
            const int i = linear::range_value_index(k, f);
            EXPECT_EQ(values[i], "get_value('" + want_checked[i] + "')") << i;
        }
        EXPECT_EQ(values[linear::enable_value_index(k)], "is_checked('ch_en_" + std::to_string(k) + "')");
    }
}

// A 144-byte settings file of the earlier 16-channel integer form is shown
// with its values; the channels it does not hold show zero.
TEST(ConfigPage, ShowsALegacySettingsFilesValuesAndZeroForTheChannelsItLacks) {
    fixture::slot_settings slots;
    slots.slot(0).slot(1).slot(2).all_modes(0, 1).all_modes(1, 1).all_modes(2, 1);
    fixture::write_slot_settings(slots);

    std::string legacy(144, '\0');
    auto put16 = [&](int at, int v) {
        legacy[at] = static_cast<char>((v >> 8) & 0xFF);
        legacy[at + 1] = static_cast<char>(v & 0xFF);
    };
    put16(0, 4);
    put16(2, 20);
    put16(4, -2);
    put16(6, 100);
    legacy[128] = 1;
    put16(8 * 15 + 0, -32768);
    put16(8 * 15 + 2, 32767);
    put16(8 * 15 + 4, -1);
    put16(8 * 15 + 6, 0);
    legacy[128 + 15] = 2;
    fixture::write_file("/var/www/plug-in/cfg/linear.cfg", legacy);

    page_model want;
    want.settings.channel(0, 4.0f, 20.0f, -2.0f, 100.0f, 1).channel(15, -32768.0f, 32767.0f, -1.0f, 0.0f, 2);
    for (int m = 0; m < 3; ++m) want.legend[m] = m == 0 ? "SLOT A" : m == 1 ? "SLOT B" : "SLOT C";
    want.kind[0][0] = EDIT_TICKED;
    want.kind[1][7] = EDIT_TICKED;

    const std::string out = config_page();
    EXPECT_EQ(out, want.page());
    EXPECT_NE(out.find("id=\"out_min_0\" value=\"-2.000\""), std::string::npos);
    EXPECT_NE(out.find("id=\"in_min_15\" value=\"-32768.000\""), std::string::npos);
}

}  // namespace
