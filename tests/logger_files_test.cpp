// The readers of the logger's configuration files, called directly inside
// the sandbox on files written by the fixture writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/paths.h"
#include "logger_files/channel_map.h"
#include "logger_files/float_flag.h"
#include "logger_files/labels.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"
#include "logger_fixture.h"

namespace {

using namespace linear;

// Satellite s shows on the pages as the table read gives it.
bool shown_satellite(const sat_table &sats, int s) {
    // Slots and flag are left at their defaults, so the answer varies with the table alone. It
    // passes through channel_map because presence on the pages is decided there, which can differ
    // from what sat_type says.
    const slot_settings no_slots;
    return channel_map(no_slots, sats, float_flag{}).present(module_of_sat(s));
}

std::string label_of(const channel_labels &labels, int channel) { return labels.of_index(channel); }

// --- slot settings file -----------------------------------------------------

TEST(SlotSettingsFile, LengthDecidesAcceptance) {
    // Needs a sandbox where nothing has written the file yet, so this check has to come before the
    // first write below.
    EXPECT_FALSE(read_slot_settings()) << "missing file";

    fixture::slot_settings a;
    a.slot(0).slot(2, 7);
    a.mode[2][7] = 4;
    // The four offset blocks of 24 two-byte values close the file. Slot C channel 8 has index 2 *
    // 8 + 7 = 23, and 3 * 24 + 23 = 95 is the last value, at byte 29 + 2 * 95 = 219. A length of
    // 221 is therefore the least that holds it.
    a.offset[3][23] = -200;  // slot C channel 8, mode 4: bytes 219-220
    const std::string image = a.bytes();
    ASSERT_EQ(image.size(), 221u);
    // Values are stored high byte first: -200 is 0xFF38.
    EXPECT_EQ(static_cast<unsigned char>(image[219]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(image[220]), 0x38);

    // 300 bytes: accepted, bytes 221 onward ignored.
    fixture::write_file(slot_settings_path, image + std::string(79, '\x11'));
    const auto longer = read_slot_settings();
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->modules_slaves[0], 1);
    EXPECT_EQ(longer->modules_slaves[1], 0);
    EXPECT_EQ(longer->modules_slaves[2], 7);
    EXPECT_EQ(longer->channels_sl_operating_mode[2][7], 4);
    EXPECT_EQ(longer->channels_sl_offset[2][7], -200);

    // 220 bytes: rejected.
    fixture::slot_settings b;
    b.slot(1).all_modes(1, 3);
    // One byte short cuts only the last offset in half, yet the whole file is refused rather than
    // read in part.
    fixture::write_file(slot_settings_path, b.bytes().substr(0, 220));
    EXPECT_FALSE(read_slot_settings());

    // Exactly 221 bytes: accepted.
    fixture::write_file(slot_settings_path, b.bytes());
    const auto exact = read_slot_settings();
    ASSERT_TRUE(exact);
    // Slot A was present in the longer file written before, so 0 here also shows that nothing of
    // an earlier read is kept.
    EXPECT_EQ(exact->modules_slaves[0], 0);
    EXPECT_EQ(exact->modules_slaves[1], 1);
    EXPECT_EQ(exact->channels_sl_operating_mode[1][0], 3);
}

TEST(SlotSettingsFile, SamplingDelayIsUnsigned) {
    // 500 reads the same signed or unsigned; 65535 would come back as -1 from a signed 16-bit
    // field.
    for (unsigned short delay : {500, 65535}) {
        fixture::slot_settings s;
        s.delay = delay;
        fixture::write_slot_settings(s);
        const auto read = read_slot_settings();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->sample_delay, delay);
    }
}

TEST(SlotSettingsFile, ChannelTakesTheOffsetOfItsOwnMode) {
    fixture::slot_settings s;
    // Every channel has a distinct offset in every one of the four blocks.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 24; ++i) s.offset[k][i] = static_cast<short>(1000 * (k + 1) + i);
    // Mode m takes its offset from block m - 1, at index slot * 8 + channel. The thousands of a
    // stored offset thus name the mode and the remainder names the channel, so a wrong block or
    // index shows in the number that is read.
    s.mode[0][1] = 2;
    s.offset[1][1] = -200;  // mode 2 of slot A channel 2
    s.mode[1][0] = 1;
    s.mode[1][1] = 3;
    s.mode[0][2] = 0;  // not in use
    s.mode[0][3] = 5;  // in use, selects no offset
    s.mode[0][4] = 7;
    s.mode[2][7] = 4;
    // Slot B is absent but its channels' modes and offsets are stored all the same.
    s.slot(0).slot(2);
    fixture::write_slot_settings(s);
    const auto read = read_slot_settings();
    ASSERT_TRUE(read);
    const auto &channels_sl_offset = read->channels_sl_offset;
    const auto &channels_sl_operating_mode = read->channels_sl_operating_mode;

    EXPECT_EQ(channels_sl_offset[0][1], -200);
    // Slot B channel 1 in mode 1: block 0, index 8, hence 1008. The next line is mode 3, block 2,
    // index 9, hence 3009.
    EXPECT_EQ(channels_sl_offset[1][0], 1000 + 8);
    EXPECT_EQ(channels_sl_offset[1][1], 3000 + 9);
    EXPECT_EQ(channels_sl_offset[2][7], 4000 + 23);
    // The blocks hold a nonzero offset for each of these channels, so the 0 expected below has to
    // come from the reader and not from the file.
    struct { int m, n, mode; } unused[] = {{0, 2, 0}, {0, 3, 5}, {0, 4, 7}};
    for (auto c : unused) {
        EXPECT_EQ(channels_sl_operating_mode[c.m][c.n], c.mode);
        EXPECT_EQ(channels_sl_offset[c.m][c.n], 0) << "mode " << c.mode;
    }
    EXPECT_EQ(read->modules_slaves[1], 0);
    EXPECT_EQ(channels_sl_operating_mode[1][1], 3);
    // Being in use and having an offset are separate: mode 7 has no offset block but still counts
    // as in use, while mode 0 does not.
    EXPECT_TRUE(read->slot_channel_in_use(0, 4));
    EXPECT_FALSE(read->slot_channel_in_use(0, 2));
}

// --- satellite table file ---------------------------------------------------

TEST(SatTableFile, LengthDecidesAcceptance) {
    EXPECT_FALSE(read_sat_table()) << "missing file";
    fixture::sat_table t;
    t.sat(0, AI_N, true);
    const std::string image = t.bytes();
    // Sixteen records of 161 bytes each, with nothing before or after them.
    ASSERT_EQ(image.size(), 2576u);

    fixture::write_file(sat_table_path, image.substr(0, 2575));
    EXPECT_FALSE(read_sat_table());

    fixture::write_file(sat_table_path, image + std::string(100, '\x05'));
    const auto longer = read_sat_table();
    ASSERT_TRUE(longer);
    EXPECT_TRUE(shown_satellite(*longer, 0));
    EXPECT_TRUE(longer->sat_in_float_form(0));
}

TEST(SatTableFile, Record15EndsTheFile) {
    fixture::sat_table t;
    // The fields get different values, so two that are swapped or read one byte off do not pass.
    // The last record is used because an error in the record size adds up over the fifteen before
    // it: 15 * 161 = 2415 is its first byte.
    fixture::sat_record &r = t.rec[15];
    r.id = 16;
    r.samples = 21;
    r.type = PT100_N;
    r.priority = 22;
    r.fw = 23;
    r.float_form = 2;
    for (int n = 0; n < 8; ++n) r.mode[n] = static_cast<unsigned char>(n);
    r.offset[0][0] = 11;
    r.offset[2][7] = -12;
    r.cal_ref[1][3] = 300;
    r.cal_val[2][7] = -100;
    const std::string image = t.bytes();
    EXPECT_EQ(static_cast<unsigned char>(image[2415]), 16);
    EXPECT_EQ(static_cast<unsigned char>(image[2414]), 0) << "record 14 ends before record 15";
    // The calibration value of the last mode and channel fills the record's final two bytes, high
    // byte first: -100 is 0xFF9C.
    EXPECT_EQ(static_cast<unsigned char>(image[2574]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(image[2575]), 0x9C);
    fixture::write_file(sat_table_path, image);
    const auto t15 = read_sat_table();
    ASSERT_TRUE(t15);
    const sat_table &st = *t15;

    EXPECT_EQ(st.sat_id[15], 16);
    EXPECT_EQ(st.sat_number_of_samples[15], 21);
    EXPECT_EQ(st.sat_type[15], PT100_N);
    EXPECT_EQ(st.sat_priority[15], 22);
    EXPECT_EQ(st.sat_fw_version[15], 23);
    EXPECT_EQ(st.sat_float_array[15], 2);
    EXPECT_FALSE(st.sat_in_float_form(15)) << "only exactly 1 is the float form";
    for (int n = 0; n < 8; ++n) EXPECT_EQ(st.sat_ch_mode[15][n], n);
    EXPECT_FALSE(st.sat_channel_enabled(15, 0));
    EXPECT_TRUE(st.sat_channel_enabled(15, 1));
    // The reader's arrays put the satellite between the mode block and the channel, whereas a
    // fixture record is indexed by block and channel only.
    EXPECT_EQ(st.sat_ch_offsets[0][15][0], 11);
    EXPECT_EQ(st.sat_ch_offsets[2][15][7], -12);
    EXPECT_EQ(st.sat_cal_ref[1][15][3], 300);
    EXPECT_EQ(st.sat_cal_val[2][15][7], -100);
    EXPECT_EQ(st.sat_id[14], 0);
}

TEST(SatTableFile, IdentifierDecidesPresence) {
    fixture::sat_table t;
    t.rec[0].id = 255;
    t.rec[0].type = AI_N;
    t.rec[4].id = 9;  // not s + 1: any identifier but 0 and 255 counts
    t.rec[4].type = PT100_N;
    t.rec[5].id = 0;
    t.rec[5].type = AI_N;
    t.sat(6, RELE_N, false);
    fixture::write_sat_table(t);
    const auto read = read_sat_table();
    ASSERT_TRUE(read);

    // The file says AI_N here; an identifier of 0 or 255 makes the reader replace the stored type
    // with NOTYPE_N.
    EXPECT_EQ(read->sat_type[0], NOTYPE_N);
    EXPECT_FALSE(shown_satellite(*read, 0));
    EXPECT_EQ(read->sat_type[4], PT100_N);
    EXPECT_TRUE(shown_satellite(*read, 4));
    EXPECT_EQ(read->sat_type[5], NOTYPE_N);
    // A relay satellite keeps its type in the table but is not shown, so presence depends on the
    // type as well as on the identifier.
    EXPECT_EQ(read->sat_type[6], RELE_N);
    EXPECT_FALSE(shown_satellite(*read, 6));
}

TEST(SatTableFile, CalibrationEntryIsReferenceThenValue) {
    std::string image = fixture::sat_table().bytes();
    // Records are 161 bytes, calibration starts at byte 65 of a record, each mode takes 32 bytes
    // and each channel 4: 322 + 65 + 32 + 20 = 439. The bytes are placed by hand so that the order
    // is checked without relying on the fixture's writer.
    const size_t entry = 161 * 2 + 65 + 32 * 1 + 4 * 5;  // SAT 3, mode 2, channel 6
    const unsigned char bytes[] = {0x00, 0x64, 0xFF, 0x9C};
    for (int i = 0; i < 4; ++i) image[entry + i] = static_cast<char>(bytes[i]);
    fixture::write_file(sat_table_path, image);
    const auto read = read_sat_table();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sat_cal_ref[1][2][5], 100);
    EXPECT_EQ(read->sat_cal_val[1][2][5], -100);
}

// --- channel labels ---------------------------------------------------------

TEST(LabelsFile, LinesBecomeLabelsByChannelIndex) {
    EXPECT_FALSE(read_labels()) << "missing file";
    // CRLF and LF endings are mixed on purpose. The blank third line still uses up channel index
    // 2, otherwise "Level" would move to the wrong channel.
    fixture::write_file(labels_path, "Pressure\r\nFlow\r\n\r\nLevel\nTemp");
    const auto labels = read_labels();
    ASSERT_TRUE(labels);
    EXPECT_EQ(label_of(*labels, 0), "Pressure");
    EXPECT_EQ(label_of(*labels, 1), "Flow");
    EXPECT_EQ(label_of(*labels, 2), "");
    EXPECT_EQ(label_of(*labels, 3), "Level");
    EXPECT_EQ(label_of(*labels, 4), "Temp") << "a last line without LF";
    for (int i = 5; i < channel_count; ++i) EXPECT_EQ(label_of(*labels, i), "") << i;
}

TEST(LabelsFile, OverlongLineKeepsItsFirst255Characters) {
    std::string longer;
    // The repeating alphabet makes a cut at the wrong place or a shifted copy visible. With 255
    // characters kept, 45 are left over, and they would turn up as label 2 if the reader took them
    // for a new line.
    for (int i = 0; i < 300; ++i) longer += static_cast<char>('a' + i % 26);
    fixture::write_labels({"A", longer, "C"});
    const auto labels = read_labels();
    ASSERT_TRUE(labels);
    EXPECT_EQ(label_of(*labels, 0), "A");
    EXPECT_EQ(label_of(*labels, 1), longer.substr(0, 255));
    EXPECT_EQ(label_of(*labels, 2), "C") << "the rest of the long line is dropped, not carried over";
}

// The 152 labels are 24 slot channels followed by 16 satellites of 8 channels, so index 151 is SAT
// 16 channel 8. The 48 surplus lines must not disturb the labels already read.
TEST(LabelsFile, LinesAfterThe152ndAreIgnored) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back("L" + std::to_string(i));
    fixture::write_labels(lines);
    const auto labels = read_labels();
    ASSERT_TRUE(labels);
    EXPECT_EQ(label_of(*labels, 23), "L23");
    EXPECT_EQ(label_of(*labels, 24), "L24") << "line 24 labels SAT 1 channel 1";
    EXPECT_EQ(label_of(*labels, 151), "L151");
}

// --- float flag ---------------------------------------------------------------

TEST(FloatFlagFile, ReadLikeAtoiAndKeptAsShort) {
    // At most nine characters are read, leading zeros included: "000000001999" gives 1, and
    // "1234567890123" gives 123456789. The flag is the low 16 bits as a signed short, so 65536
    // gives 0 and 65537 gives 1.
    struct {
        const char *text;  // nullptr: no file
        int number;
        short flag;
    } cases[] = {
        {"0\n", 0, 0},        {"1", 1, 1},         {"65536", 65536, 0},      {"  1abc", 1, 1},
        {"", 0, 0},           {"abc", 0, 0},       {"-1\n", -1, -1},         {nullptr, 1, 1},
        {"65537", 65537, 1},  {"1234567890123", 123456789, static_cast<short>(123456789 & 0xFFFF)},
        {"000000001999", 1, 1},
    };
    for (auto c : cases) {
        // Each case starts without a file; otherwise the nullptr case would read the text left by
        // the case before it.
        std::remove(float_flag_path);
        if (c.text) fixture::write_float_flag(c.text);
        // A missing file falls back to the default flag, whose number is 1, whereas an empty file
        // is read as 0.
        const float_flag flag = read_float_flag().value_or(float_flag{});
        EXPECT_EQ(flag.number, c.number) << (c.text ? c.text : "(missing)");
        EXPECT_EQ(flag.float_enabled(), c.flag) << (c.text ? c.text : "(missing)");
    }
}

}  // namespace
