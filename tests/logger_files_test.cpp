// The logger-files tool: a readable description becomes exactly the files
// that the plug-in's readers expect, and bad descriptions write nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_tables.h"
#include "logger_fixture.h"
#include "paths.h"
#include "logger_files/sat_config.h"
#include "test_support.h"

namespace {

std::string tool() { return build_dir() + "/../host/logger-files"; }

command_result run_tool(std::vector<std::string> args) {
    args.insert(args.begin(), tool());
    return run_command(args);
}

std::string label_of(int channel) {
    return reinterpret_cast<const char *>(channels_label[channel / 8][channel % 8]);
}

TEST(LoggerFilesTool, StatementsBecomeTheFilesTheReadersExpect) {
    const command_result r = run_tool({"delay 500", "slot A present modes 1 1 1 1 0 0 0 7", "slot B 9",
                                       "slot-offset A 1 2 -200", "sat 1 type ai float",
                                       "sat 2 type pt100 int modes 1 1 1 1 1 1 1 0",
                                       "sat 5 type ai id 255", "sat-offset 2 3 8 -7", "sat-cal 2 1 1 100 -100",
                                       "float-flag 0", "label 0 Pressure", "label C8 \"Flow  in\"",
                                       "label S1.1 sat one", "sat-labels 2 \"T in\" T2", "settings A2 4 20 0 100 on",
                                       "settings 151 -1 1 nan inf 2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    ASSERT_EQ(read_settings(), 1);
    EXPECT_EQ(sample_delay, 500);
    EXPECT_EQ(modules_slaves[0], 1);
    EXPECT_EQ(modules_slaves[1], 9);
    EXPECT_EQ(modules_slaves[2], 0);
    EXPECT_EQ(channels_sl_operating_mode[0][7], 7);
    EXPECT_EQ(channels_sl_operating_mode[0][4], 0);
    EXPECT_EQ(channels_sl_offset[0][1], -200);

    ASSERT_EQ(read_sat_qor(), 1);
    EXPECT_TRUE(analog_sat_present(0));
    EXPECT_TRUE(sat_in_float_form(0));
    EXPECT_EQ(sat_type[1], PT100_N);
    EXPECT_FALSE(sat_in_float_form(1));
    EXPECT_FALSE(sat_channel_enabled(1, 7));
    EXPECT_TRUE(sat_channel_enabled(1, 6));
    EXPECT_EQ(sat_ch_offsets_mode3[1][7], -7);
    EXPECT_EQ(sat_cal_ref_mode1[1][0], 100);
    EXPECT_EQ(sat_cal_val_mode1[1][0], -100);
    EXPECT_FALSE(analog_sat_present(4)) << "identifier 255";

    EXPECT_EQ(is_float_enabled(), 0);
    EXPECT_EQ(read_file(float_flag_path), "0\n");

    ASSERT_EQ(read_labels(), 1);
    EXPECT_EQ(label_of(0), "Pressure");
    EXPECT_EQ(label_of(23), "Flow  in");
    EXPECT_EQ(label_of(24), "sat one");

    const auto labels = linear::read_sat_labels(1, PT100_N);
    ASSERT_TRUE(labels);
    EXPECT_STREQ((*labels)[0].data(), "T in");
    EXPECT_STREQ((*labels)[1].data(), "T2");
    EXPECT_STREQ((*labels)[2].data(), "");

    fixture::linear_settings want;
    want.channel(1, 4, 20, 0, 100, 1);
    want.channel(151, -1, 1, __builtin_nanf(""), __builtin_inff(), 2);
    EXPECT_EQ(read_file(settings_file_path), want.bytes());
}

TEST(LoggerFilesTool, OnlyTheNamedFilesAreWritten) {
    ASSERT_EQ(run_tool({"float-flag 1"}).status, 0);
    EXPECT_TRUE(file_exists(float_flag_path));
    for (const char *p : {slot_settings_path, sat_table_path, labels_path, settings_file_path})
        EXPECT_FALSE(file_exists(p)) << p;
}

TEST(LoggerFilesTool, SampleDescriptionFile) {
    std::string sample = __FILE__;  // the source tree holds the sample beside tests/
    sample = sample.substr(0, sample.rfind('/')) + "/../host/samples/demo-logger.txt";
    ASSERT_TRUE(file_exists(sample)) << sample;
    const command_result r = run_tool({"-f", sample});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(read_settings(), 1);
    ASSERT_EQ(read_sat_qor(), 1);
    ASSERT_EQ(read_labels(), 1);
    EXPECT_TRUE(slot_present(0));
    EXPECT_FALSE(slot_present(1));
    EXPECT_EQ(channels_sl_offset[2][0], -200);
    EXPECT_TRUE(analog_sat_present(0));
    EXPECT_EQ(sat_type[1], RELE_N);
    EXPECT_TRUE(analog_sat_present(2));
    EXPECT_EQ(label_of(1), "Flow in");
    const auto labels = linear::read_sat_labels(2, PT100_N);
    ASSERT_TRUE(labels);
    EXPECT_STREQ((*labels)[1].data(), "T out");
}

TEST(LoggerFilesTool, BadStatementsAreRefusedAndWriteNothing) {
    struct { std::vector<std::string> args; const char *message; } cases[] = {
        {{"slot D present"}, "a slot is A, B or C"},
        {{"slot A present modes 1 1 1"}, "'modes' takes 8 values"},
        {{"slot A present modes 1 1 1 1 1 1 1 1 1"}, "unexpected '1'"},
        {{"delay 65536"}, "from 0 to 65535"},
        {{"delay 12x"}, "not '12x'"},
        {{"sat 17 type ai"}, "from 1 to 16"},
        {{"sat 1 type"}, "'type' needs a value"},
        {{"sat 1 colour red"}, "unexpected 'colour'"},
        {{"sat-labels 1 a b"}, "first, or give 'type T'"},
        {{"sat 1 type ai", "sat-labels 1 1 2 3 4 5 6 7 8 9"}, "8 labels, not 9"},
        {{"label 152 x"}, "from 0 to 151"},
        {{"label S17.1 x"}, "from 1 to 16"},
        {{"label 1 \"open"}, "unterminated"},
        {{"settings A1 4 20 0"}, "expected: settings"},
        {{"settings A1 4 twenty 0 100"}, "In Max must be a number"},
        {{"settings A1 4 20 0 100 maybe"}, "enable byte"},
        {{"labels /nonexistent/file"}, "cannot read"},
        {{"-f", "/nonexistent/description"}, "cannot read"},
        {{"-f"}, "needs a file name"},
        {{"frobnicate"}, "unknown statement 'frobnicate'"},
        {{}, "no statements"},
        {{"float-flag 1", "slot A present", "sat 0 type ai"}, "argument 3"},
    };
    for (const auto &c : cases) {
        const command_result r = run_tool(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (const char *p : {slot_settings_path, sat_table_path, labels_path, float_flag_path, settings_file_path})
        EXPECT_FALSE(file_exists(p)) << p;
}

TEST(LoggerFilesTool, DescriptionFileReportsTheLine) {
    fixture::write_file("/home/qor/description.txt",
                        "# comment\n\nslot A present   # trailing comment\r\nlabel 0 \"#1 in\"\nslot Q present\n");
    const command_result r = run_tool({"-f", "/home/qor/description.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/home/qor/description.txt:5:"), std::string::npos) << r.err;

    fixture::write_file("/home/qor/description.txt", "slot A present   # trailing comment\r\nlabel 0 \"#1 in\"\n");
    ASSERT_EQ(run_tool({"-f", "/home/qor/description.txt"}).status, 0);
    ASSERT_EQ(read_labels(), 1);
    EXPECT_EQ(label_of(0), "#1 in");
    ASSERT_EQ(read_settings(), 1);
    EXPECT_TRUE(slot_present(0));
}

TEST(LoggerFilesTool, HelpPrintsTheSyntax) {
    const command_result r = run_tool({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *word : {"usage: logger-files", "slot A|B|C", "sat N", "float-flag", "label CH", "labels FILE",
                             "sat-labels", "settings CH"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
