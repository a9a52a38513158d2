// Black-box tests of the values viewer (-v): the test publishes an image in
// the server segment (or leaves the segments missing), writes the logger's
// files with the fixture, runs the installed plug-in and compares its whole
// output with a table assembled here from the viewer's own templates.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "logger_exchange.h"
#include "logger_fixture.h"
#include "commands/values_view.h"
#include "exchange/memory.h"
#include "logger_files/float_flag.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"
#include "test_support.h"

namespace {

using namespace linear;

const char OPEN[] = "<br /><br /><center><table border=\"0\" width=\"460\">";
const char SLOT_HEADING[] =
    "<tr><td colspan=\"3\">&nbsp;</td></tr><tr><td colspan=\"3\"> <center><span class=\"standard_blue\"><b>%s</b></span></center> </td></tr>";
const char SAT_HEADING[] =
    "<tr><td colspan=\"3\">&nbsp;</td></tr><tr><td colspan=\"3\"> <center><span class=\"standard_blue\"><b>SAT %d</b></span></center> </td></tr>";
const char INT_ROW[] =
    "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">%d</span></center></td>";
const char FLOAT_ROW[] =
    "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">%f</span></center></td>";
const char DISABLED_ROW[] =
    "<tr><td><center><b>CH%d</b></center></td><td><center>%s</center></td><td><center><span class=\"standard_red\">Disabled</span></center></td>";
const char INT_STATUS[] =
    "<tr><td>&nbsp;</td><td><center>STATUS</center></td><td><center><span class=\"standard_red\">%d</span></center></td>";
const char FLOAT_STATUS[] =
    "<tr><td>&nbsp;</td><td><center>STATUS</center></td><td><center><span class=\"standard_red\">%f</span></center></td>";
const char CFG_ERROR[] = "CFG ERROR";
const char CLOSE[] =
    "<tr><td colspan=\"3\"> <center><input type=\"button\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\" onclick=\"window.location.href = 'values-viewer.php';\" /></center></td></tr></table></center><br /><br />";

std::string slot_heading(const char *name) { return fmt(SLOT_HEADING, name); }
std::string sat_heading(int number) { return fmt(SAT_HEADING, number); }
std::string int_row(int ch, const char *label, int v) { return fmt(INT_ROW, ch, label, v); }
std::string float_row(int ch, const char *label, double v) { return fmt(FLOAT_ROW, ch, label, v); }
std::string disabled_row(int ch, const char *label) { return fmt(DISABLED_ROW, ch, label); }
std::string int_status(int v) { return fmt(INT_STATUS, v); }
std::string float_status(double v) { return fmt(FLOAT_STATUS, v); }

// An exchange image written cell by cell with the logger's own codecs.
struct image {
    unsigned char b[fixture::image_size] = {};
    image &float_cell(int offset, float value) {
        fixture::put_float_cell(b + offset, value);
        return *this;
    }
    // Bytes 2-3 of an integer cell belong to the logger: set to a mark.
    image &int_cell(int offset, int value, unsigned char byte2 = 0xA5, unsigned char byte3 = 0x5A) {
        fixture::put_int_cell(b + offset, value);
        b[offset + 2] = byte2;
        b[offset + 3] = byte3;
        return *this;
    }
    image &bytes(int offset, std::vector<unsigned char> v) {
        for (size_t i = 0; i < v.size(); ++i) b[offset + i] = v[i];
        return *this;
    }
};

int slot_cell(int k) { return fixture::channel_cell(k); }
int sat_status(int s) { return fixture::status_cell(s); }
int sat_cell(int s, int n) { return fixture::channel_cell(fixture::image_slot_channels + 8 * s + n); }

// Creates what the logger creates (both semaphores, the T segment, the
// server segment) and publishes img in the server segment; the T segment
// holds a different image so that a read from the wrong segment shows.
void publish(const image &img) {
    ASSERT_TRUE(fixture::open_logger_side());
    unsigned char t_image[fixture::image_size];
    std::memset(t_image, 0x77, sizeof t_image);
    fixture::write_t_image(t_image);
    const int s = shmget(server_segment_key, fixture::image_size, IPC_CREAT | 0666);
    ASSERT_GE(s, 0);
    void *sp = shmat(s, nullptr, 0);
    ASSERT_NE(sp, reinterpret_cast<void *>(-1));
    std::memcpy(sp, img.b, fixture::image_size);
    shmdt(sp);
}

std::string viewer() {
    const command_result r = run_plugin({"-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
}

// 24 slot labels, then nothing for the satellites (their labels come from
// their own configuration files).
std::vector<std::string> slot_labels() {
    std::vector<std::string> l;
    for (int k = 0; k < 24; ++k) l.push_back("L" + std::to_string(k));
    return l;
}

TEST(ValuesViewer, NothingPresentGivesOpeningAndClosingOnly) {
    publish(image());
    EXPECT_EQ(viewer(), std::string(OPEN) + CLOSE);
}

// Slot A absent: slot B's channel 1 is the cell at byte 44. Every channel of
// a present slot is listed, in use or not, never as "Disabled".
TEST(ValuesViewer, SlotBIsReadFromItsOwnCellsWhenSlotAIsAbsent) {
    fixture::slot_settings slots;
    slots.slot(1);
    slots.mode[1][0] = 1;
    fixture::write_slot_settings(slots);
    fixture::write_labels(slot_labels());
    image img;
    for (int k = 0; k < 24; ++k) img.float_cell(slot_cell(k), 1000.0f + k);
    img.bytes(44, {0x00, 0x00, 0x41, 0x20});
    publish(img);

    std::string want = OPEN + slot_heading("Slot B") + float_row(1, "L8", 10.0);
    for (int n = 1; n < 8; ++n) want += float_row(n + 1, ("L" + std::to_string(8 + n)).c_str(), 1008.0 + n);
    want += CLOSE;
    const std::string out = viewer();
    EXPECT_EQ(out, want);
    EXPECT_NE(out.find("<b>Slot B</b></span></center> </td></tr><tr><td><center><b>CH1</b></center></td><td><center>L8</center></td><td><center><span class=\"standard_red\">10.000000</span>"),
              std::string::npos);
}

// Satellite index 2 present behind a relay satellite and an identifier-0
// one: SAT 3, status at 180, channel 1 at 184. Satellite index 5 behind two
// more absent positions still finds its cells at its own offsets.
TEST(ValuesViewer, SatelliteCellsFollowTheirIndexWhateverPrecedesThem) {
    fixture::sat_table sats;
    sats.sat(0, 3, false).sat(2, 1, false).sat(4, 0, false).sat(5, 2, true);
    sats.rec[1].type = 1;  // identifier 0: absent whatever the type
    sats.rec[2].mode[2] = 0;
    sats.rec[2].mode[7] = 0;
    fixture::write_sat_table(sats);
    fixture::write_sat_cfg_labels(2, 1, {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"});
    fixture::write_sat_cfg_labels(5, 2, {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"});

    image img;
    for (int s = 0; s < 16; ++s) {
        img.int_cell(sat_status(s), 900 + s);
        for (int n = 0; n < 8; ++n) img.int_cell(sat_cell(s, n), 100 * s + n);
    }
    img.bytes(180, {0xFF, 0xFE, 0x12, 0x34}).bytes(184, {0x00, 0x07, 0xFF, 0xFF});
    img.float_cell(sat_status(5), -0.5f);
    for (int n = 0; n < 8; ++n) img.float_cell(sat_cell(5, n), 50.25f + n);
    publish(img);

    std::string want = OPEN + sat_heading(3) + int_status(-2) + int_row(1, "a1", 7) + int_row(2, "a2", 201) +
                       disabled_row(3, "a3");
    for (int n = 3; n < 7; ++n) want += int_row(n + 1, ("a" + std::to_string(n + 1)).c_str(), 200 + n);
    want += disabled_row(8, "a8");
    want += sat_heading(6) + float_status(-0.5);
    for (int n = 0; n < 8; ++n) want += float_row(n + 1, ("t" + std::to_string(n + 1)).c_str(), 50.25 + n);
    want += CLOSE;
    EXPECT_EQ(viewer(), want);
}

// A satellite whose labels cannot be read is listed after "CFG ERROR" with
// the labels of the last good read, or empty ones before any.
TEST(ValuesViewer, LabelErrorKeepsTheLabelsOfTheSatelliteBefore) {
    fixture::sat_table sats;
    sats.sat(0, 1, false).sat(1, 1, false).sat(2, 2, false);
    fixture::write_sat_table(sats);
    fixture::write_sat_cfg_labels(1, 1, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"});
    fixture::write_file("/home/qor/sat/sat_2_2.cfg", "LABELS = [ \"x\", \n");  // syntax error
    image img;
    for (int s = 0; s < 3; ++s) {
        img.int_cell(sat_status(s), s);
        for (int n = 0; n < 8; ++n) img.int_cell(sat_cell(s, n), 10 * s + n);
    }
    publish(img);

    std::string want = std::string(OPEN) + CFG_ERROR + sat_heading(1) + int_status(0);
    for (int n = 0; n < 8; ++n) want += int_row(n + 1, "", n);
    want += sat_heading(2) + int_status(1);
    for (int n = 0; n < 8; ++n) want += int_row(n + 1, ("p" + std::to_string(n + 1)).c_str(), 10 + n);
    want += std::string(CFG_ERROR) + sat_heading(3) + int_status(2);
    for (int n = 0; n < 8; ++n) want += int_row(n + 1, ("p" + std::to_string(n + 1)).c_str(), 20 + n);
    want += CLOSE;
    EXPECT_EQ(viewer(), want);
}

// Slot values follow the float flag, satellites their own form: integer
// slot cells (FF FE is -2, bytes 2-3 ignored) beside a float satellite
// (00 00 41 20 is 10.0) and an integer one.
TEST(ValuesViewer, SlotFormFollowsFloatFlagAndSatelliteFormItsOwn) {
    fixture::write_float_flag("0\n");
    fixture::slot_settings slots;
    slots.slot(0);
    fixture::write_slot_settings(slots);
    fixture::write_labels(slot_labels());
    fixture::sat_table sats;
    sats.sat(0, 1, true).sat(1, 1, false);
    sats.rec[1].float_form = 2;  // anything but 1 is the integer form
    fixture::write_sat_table(sats);
    fixture::write_sat_cfg_labels(0, 1, {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8"});
    fixture::write_sat_cfg_labels(1, 1, {"i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8"});

    image img;
    for (int k = 0; k < 8; ++k) img.int_cell(slot_cell(k), -100 * k, 0x41, 0x20);
    img.bytes(slot_cell(0), {0xFF, 0xFE, 0x41, 0x20});
    img.bytes(sat_status(0), {0x00, 0x00, 0x41, 0x20});
    for (int n = 0; n < 8; ++n) img.float_cell(sat_cell(0, n), -1.5f * n);
    img.bytes(sat_cell(0, 0), {0x00, 0x00, 0x41, 0x20});
    img.int_cell(sat_status(1), -32768);
    for (int n = 0; n < 8; ++n) img.int_cell(sat_cell(1, n), 32767 - n);
    publish(img);

    std::string want = OPEN + slot_heading("Slot A") + int_row(1, "L0", -2);
    for (int n = 1; n < 8; ++n) want += int_row(n + 1, ("L" + std::to_string(n)).c_str(), -100 * n);
    want += sat_heading(1) + float_status(10.0) + float_row(1, "f1", 10.0);
    for (int n = 1; n < 8; ++n) want += float_row(n + 1, ("f" + std::to_string(n + 1)).c_str(), -1.5 * n);
    want += sat_heading(2) + int_status(-32768);
    for (int n = 0; n < 8; ++n) want += int_row(n + 1, ("i" + std::to_string(n + 1)).c_str(), 32767 - n);
    want += CLOSE;
    const std::string out = viewer();
    EXPECT_EQ(out, want);
    EXPECT_NE(out.find("<center>L0</center></td><td><center><span class=\"standard_red\">-2</span>"), std::string::npos);
    EXPECT_NE(out.find("<center>f1</center></td><td><center><span class=\"standard_red\">10.000000</span>"),
              std::string::npos);
}

// On a device where nothing exists yet the viewer creates the objects and
// shows the zero-filled image; the failed attach of the server segment has
// already printed its message.
TEST(ValuesViewer, CreatesMissingSegmentsAndShowsZeros) {
    fixture::slot_settings slots;
    slots.slot(2);
    fixture::write_slot_settings(slots);
    fixture::sat_table sats;
    sats.sat(15, 2, true).sat(14, 1, false);
    sats.rec[15].mode[1] = 0;
    fixture::write_sat_table(sats);
    fixture::write_sat_cfg_labels(14, 1, {"", "", "", "", "", "", "", ""});
    fixture::write_sat_cfg_labels(15, 2, {"z1", "z2", "z3", "z4", "z5", "z6", "z7", "z8"});

    std::string want = std::string("\n\nUnable to get the memory") + OPEN + slot_heading("Slot C");
    for (int n = 0; n < 8; ++n) want += float_row(n + 1, "", 0.0);
    want += sat_heading(15) + int_status(0);
    for (int n = 0; n < 8; ++n) want += int_row(n + 1, "", 0);
    want += sat_heading(16) + float_status(0.0) + float_row(1, "z1", 0.0) + disabled_row(2, "z2");
    for (int n = 2; n < 8; ++n) want += float_row(n + 1, ("z" + std::to_string(n + 1)).c_str(), 0.0);
    want += CLOSE;
    const std::string out = viewer();
    EXPECT_EQ(out, want);
    EXPECT_NE(out.find("<span class=\"standard_red\">0.000000</span>"), std::string::npos);

    // The objects now exist for the logger and the loop to share.
    EXPECT_TRUE(fixture::segment_exists(server_segment_key));
    EXPECT_TRUE(fixture::segment_exists(t_segment_key));
    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
}

// Labels come from the logger's files; markup in them is shown as text,
// while a well-formed character reference (the way integrators write units)
// passes as it is.
TEST(ValuesViewer, LabelsArePrintedHtmlEscaped) {
    fixture::slot_settings slots;
    slots.slot(0);
    slots.slot(1);
    slots.slot(2);
    fixture::write_slot_settings(slots);
    // [label, bytes printed]
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"A&B \"q\" 'r'", "A&amp;B &quot;q&quot; &#39;r&#39;"},
        {"Pressure [bar]", "Pressure [bar]"},
        {"&amp;", "&amp;"},
        {"Temp &deg;C", "Temp &deg;C"},
        {"&#176;C", "&#176;C"},
        {"&#xB0;C &#XbA;", "&#xB0;C &#XbA;"},
        {"&deg C", "&amp;deg C"},                    // no ";": not a reference
        {"&deg", "&amp;deg"},                        // ends the label without ";"
        {"&;", "&amp;;"},
        {"&#;", "&amp;#;"},
        {"&#x;", "&amp;#x;"},
        {"&#12a;", "&amp;#12a;"},                    // a letter among decimal digits
        {"&#xG1;", "&amp;#xG1;"},
        {"&d-g;", "&amp;d-g;"},
        {"&&lt;<", "&amp;&lt;&lt;"},
        {"&#60;script&#62;", "&#60;script&#62;"},    // a reference names one character, never markup
        {"a & b;", "a &amp; b;"},
    };
    std::vector<std::string> labels;
    for (const auto &c : cases) labels.push_back(c.first);
    ASSERT_LE(labels.size(), 24u);
    fixture::write_labels(labels);
    fixture::sat_table sats;
    sats.sat(0, 1, false);
    fixture::write_sat_table(sats);
    fixture::write_sat_cfg_labels(0, 1, {"<img src=x onerror=alert(1)>", "T>0", "plain", "&deg;F", "&deg F", "", "", ""});
    publish(image());

    std::string want = OPEN;
    for (int m = 0; m < 3; ++m) {
        want += slot_heading((std::string("Slot ") + char('A' + m)).c_str());
        for (int n = 0; n < 8; ++n) {
            const std::size_t i = 8 * m + n;
            want += float_row(n + 1, i < cases.size() ? cases[i].second.c_str() : "", 0.0);
        }
    }
    want += sat_heading(1) + int_status(0) + int_row(1, "&lt;img src=x onerror=alert(1)&gt;", 0) +
            int_row(2, "T&gt;0", 0) + int_row(3, "plain", 0) + int_row(4, "&deg;F", 0) + int_row(5, "&amp;deg F", 0);
    for (int n = 5; n < 8; ++n) want += int_row(n + 1, "", 0);
    want += CLOSE;
    const std::string out = viewer();
    EXPECT_EQ(out, want);
    EXPECT_EQ(out.find("<script"), std::string::npos);
}

// The viewer's model without its markup, as any page gets it: each present
// module's name, status and rows, labels as read (unescaped), a channel out
// of use with no value.
struct recorded_page {
    std::vector<std::string> calls;

    static std::string text(const shown_value &v) {
        switch (v.form) {
        case value_form::float_value: return std::to_string(v.real());
        case value_form::int_value: return std::to_string(v.integer());
        case value_form::disabled: break;
        }
        return "disabled";
    }
    void heading(label_text name, bool unreadable) {
        calls.push_back("heading " + std::string(name.text, name.capacity) + (unreadable ? " unreadable" : ""));
    }
    void status(const shown_value &v) { calls.push_back("status " + text(v)); }
    void row(int number, label_text label, const shown_value &v) {
        calls.push_back("row " + std::to_string(number) + " " + std::string(label.text, strnlen(label.text, label.capacity)) +
                        " " + text(v));
    }
};

TEST(ValuesModel, HandsThePageEachPresentModuleWithoutMarkup) {
    fixture::write_float_flag("0\n");
    fixture::slot_settings slots;
    slots.slot(1);
    fixture::write_slot_settings(slots);
    std::vector<std::string> l = slot_labels();
    l[8] = "a<b";
    fixture::write_labels(l);
    fixture::sat_table sats;
    sats.sat(1, 2, true);
    sats.rec[1].mode[2] = 0;
    fixture::write_sat_table(sats);
    fixture::write_sat_cfg_labels(1, 2, {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"});
    image img;
    for (int n = 0; n < 8; ++n) img.int_cell(slot_cell(8 + n), 10 * n);
    img.float_cell(sat_status(1), 0.5f);
    for (int n = 0; n < 8; ++n) img.float_cell(sat_cell(1, n), n + 0.25f);
    exchange_image published;
    std::memcpy(published.bytes, img.b, sizeof published.bytes);

    const slot_settings read_slots = read_slot_settings().value_or(slot_settings{});
    const sat_table read_sats = read_sat_table().value_or(sat_table{});
    const channel_labels labels = read_labels().value_or(channel_labels{});
    const channel_map map(read_slots, read_sats, read_float_flag().value_or(float_flag{}));
    recorded_page page;
    show_values(published, map, labels, page);

    std::vector<std::string> want = {"heading Slot B", "row 1 a<b 0"};
    for (int n = 1; n < 8; ++n) want.push_back("row " + std::to_string(n + 1) + " L" + std::to_string(8 + n) + " " +
                                               std::to_string(10 * n));
    want.push_back("heading SAT 2");
    want.push_back("status 0.500000");
    for (int n = 0; n < 8; ++n)
        want.push_back("row " + std::to_string(n + 1) + " t" + std::to_string(n + 1) + " " +
                       (n == 2 ? std::string("disabled") : std::to_string(n + 0.25f)));
    EXPECT_EQ(page.calls, want);
}

}  // namespace
