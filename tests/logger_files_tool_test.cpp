// The logger-files tool: a readable description becomes exactly the files
// that the plug-in's readers expect, and bad descriptions write nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/paths.h"
#include "logger_files/channel_map.h"
#include "logger_files/float_flag.h"
#include "logger_files/labels.h"
#include "logger_files/sat_table.h"
#include "logger_files/slot_settings.h"
#include "logger_fixture.h"
#include "logger_files/sat_config.h"
#include "settings/save_arguments.h"
#include "test_support.h"

namespace {

using namespace linear;

// Satellite s shows on the pages as the table read gives it.
bool shown_satellite(const sat_table &sats, int s) {
    // Slot settings and float flag stay at their defaults, so the answer depends on the table and
    // s alone. s counts from 0: satellite 5 of a description is asked for as 4.
    const slot_settings no_slots;
    return channel_map(no_slots, sats, float_flag{}).present(module_of_sat(s));
}

// The path climbs out of the build directory into its sibling host/, so the tool must have been
// built there before these tests run.
std::string tool() { return build_dir() + "/../host/logger-files"; }

// args is taken by value because the program's path is inserted in front. The caller's list stays
// as it was, which matters where a test runs the same description twice.
command_result run_tool(std::vector<std::string> args) {
    args.insert(args.begin(), tool());
    return run_command(args);
}

// A missing label file turns into a text that matches no expected label. A test may therefore pass
// a read result straight in and get a readable failure instead of dereferencing an empty optional.
std::string label_of(const std::optional<channel_labels> &labels, int channel) {
    return labels ? labels->of_index(channel) : "<no labels>";
}

TEST(LoggerFilesTool, StatementsBecomeTheFilesTheReadersExpect) {
    // Descriptions count satellites and their channels from 1, while the tables read back below
    // count from 0. Quotes keep a label's inner spaces, and an unquoted label may still hold
    // several words, as "sat one" does.
    const command_result r = run_tool({"delay 500", "slot A present modes 1 1 1 1 0 0 0 7", "slot B 9",
                                       "slot-offset A 1 2 -200", "sat 1 type ai float",
                                       "sat 2 type pt100 int modes 1 1 1 1 1 1 1 0",
                                       "sat 5 type ai id 255", "sat-offset 2 3 8 -7", "sat-cal 2 1 1 100 -100",
                                       "float-flag 0", "label 0 Pressure", "label C8 \"Flow  in\"",
                                       "label S1.1 sat one", "sat-labels 2 \"T in\" T2", "settings A2 4 20 0 100 on",
                                       "settings 151 -1 1 nan inf 2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    const auto slots = read_slot_settings();
    ASSERT_TRUE(slots);
    EXPECT_EQ(slots->sample_delay, 500);
    // "present" is stored as 1 and an explicit number as itself, here 9 for slot B. Slot C is not
    // named and must read as 0.
    EXPECT_EQ(slots->modules_slaves[0], 1);
    EXPECT_EQ(slots->modules_slaves[1], 9);
    EXPECT_EQ(slots->modules_slaves[2], 0);
    EXPECT_EQ(slots->channels_sl_operating_mode[0][7], 7);
    EXPECT_EQ(slots->channels_sl_operating_mode[0][4], 0);
    EXPECT_EQ(slots->channels_sl_offset[0][1], -200);

    const auto sats = read_sat_table();
    ASSERT_TRUE(sats);
    // Satellite 1 was given no id and is still shown, in contrast to satellite 5 below.
    EXPECT_TRUE(shown_satellite(*sats, 0));
    EXPECT_TRUE(sats->sat_in_float_form(0));
    EXPECT_EQ(sats->sat_type[1], PT100_N);
    EXPECT_FALSE(sats->sat_in_float_form(1));
    // The eighth of satellite 2's modes is 0, so index 7 is off while its neighbour, index 6,
    // stays on.
    EXPECT_FALSE(sats->sat_channel_enabled(1, 7));
    EXPECT_TRUE(sats->sat_channel_enabled(1, 6));
    // The index order differs from the statement's: "sat-offset 2 3 8" lands at [2][1][7], the
    // second number first, then the satellite, then the channel. "sat-cal 2 1 1" likewise lands at
    // [0][1][0].
    EXPECT_EQ(sats->sat_ch_offsets[2][1][7], -7);
    EXPECT_EQ(sats->sat_cal_ref[0][1][0], 100);
    EXPECT_EQ(sats->sat_cal_val[0][1][0], -100);
    // Satellite 5 has a valid type, yet its identifier of 255 keeps it from being shown.
    EXPECT_FALSE(shown_satellite(*sats, 4)) << "identifier 255";

    const auto flag = read_float_flag();
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->number, 0);
    // The raw text is compared too, which pins the digit and its newline as well as the number the
    // reader makes of them.
    EXPECT_EQ(read_file(float_flag_path), "0\n");

    const auto labels = read_labels();
    ASSERT_TRUE(labels);
    EXPECT_EQ(label_of(labels, 0), "Pressure");
    // Channels run through the slots in eights, then through the satellites: C8 is 2 * 8 + 7 = 23,
    // and S1.1 is the next one, 24.
    EXPECT_EQ(label_of(labels, 23), "Flow  in");
    EXPECT_EQ(label_of(labels, 24), "sat one");

    const auto sat_labels = read_sat_labels(1, PT100_N);
    ASSERT_TRUE(sat_labels);
    EXPECT_STREQ((*sat_labels)[0].data(), "T in");
    EXPECT_STREQ((*sat_labels)[1].data(), "T2");
    // Two labels were given for satellite 2, so the third must read back as an empty string.
    EXPECT_STREQ((*sat_labels)[2].data(), "");

    // The whole file is compared as bytes, because a NaN is unequal to itself and could not be
    // checked as a number. A2 is channel 1 and "on" is stored as 1; a plain number such as 151 is
    // the channel index itself, and the enable byte 2 is kept as given.
    fixture::linear_settings want;
    want.channel(1, 4, 20, 0, 100, 1);
    want.channel(151, -1, 1, __builtin_nanf(""), __builtin_inff(), 2);
    EXPECT_EQ(read_file(settings_file_path), want.bytes());
}

TEST(LoggerFilesTool, OnlyTheNamedFilesAreWritten) {
    ASSERT_EQ(run_tool({"float-flag 1"}).status, 0);
    EXPECT_TRUE(file_exists(float_flag_path));
    // The files' absence proves something only because a test starts without files left by
    // another.
    for (const char *p : {slot_settings_path, sat_table_path, labels_path, settings_file_path})
        EXPECT_FALSE(file_exists(p)) << p;
}

TEST(LoggerFilesTool, DemoDescriptionFileBecomesTheFilesItDescribes) {
    std::string sample = __FILE__;  // the source tree holds the sample beside tests/
    // Cuts the file name off at the last slash, leaving the tests folder. Should the path not lead
    // to the sample, the assertion below stops the test before the tool runs.
    sample = sample.substr(0, sample.rfind('/')) + "/../host/samples/demo-logger.txt";
    ASSERT_TRUE(file_exists(sample)) << sample;
    const command_result r = run_tool({"-f", sample});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto slots = read_slot_settings();
    const auto sats = read_sat_table();
    const auto labels = read_labels();
    ASSERT_TRUE(slots);
    ASSERT_TRUE(sats);
    ASSERT_TRUE(labels);
    EXPECT_TRUE(slots->slot_present(0));
    EXPECT_FALSE(slots->slot_present(1));
    // Slot C, unlike in the first test, is not involved in the presence checks above; this checks
    // a stored offset by its place in the table.
    EXPECT_EQ(slots->channels_sl_offset[2][0], -200);
    EXPECT_TRUE(shown_satellite(*sats, 0));
    EXPECT_EQ(sats->sat_type[1], RELE_N);
    EXPECT_TRUE(shown_satellite(*sats, 2));
    EXPECT_EQ(label_of(labels, 1), "Flow in");
    const auto sat_labels = read_sat_labels(2, PT100_N);
    ASSERT_TRUE(sat_labels);
    EXPECT_STREQ((*sat_labels)[1].data(), "T out");
}

// What the scripts post: the values printed for a description, saved by the
// plug-in, make the very file the tool writes for that description; printing
// them writes nothing.
TEST(LoggerFilesTool, SaveValuesSavedByThePluginMakeTheDescribedFile) {
    // Values that are easily lost on the way through text: NaN, infinity, a float below the normal
    // range (1e-40), negative zero and one close to the largest float. S3.2 is channel 24 + 2 * 8
    // + 1 = 41.
    const std::vector<std::string> description{"settings A2 4 20 0 100 on", "settings 151 -1 1 nan inf 2",
                                               "settings S3.2 0.1 1e-40 -0 3.4e38 off"};
    std::vector<std::string> args{"--save-values"};
    args.insert(args.end(), description.begin(), description.end());
    const command_result values = run_tool(args);
    ASSERT_EQ(values.status, 0) << values.err;
    // This has to come before the plug-in's save, which creates the settings file.
    for (const char *p : {slot_settings_path, sat_table_path, labels_path, float_flag_path, settings_file_path})
        EXPECT_FALSE(file_exists(p)) << p;

    // Turns each printed line into one argument after "-s", without its newline. Text after the
    // last newline would be dropped, so the output must end with one.
    std::vector<std::string> save{"-s"};
    for (size_t from = 0, end; (end = values.out.find('\n', from)) != std::string::npos; from = end + 1)
        save.push_back(values.out.substr(from, end - from));
    // The 1 is for "-s" itself; the rest must be exactly as many values as a save takes.
    ASSERT_EQ(save.size(), 1u + save_value_count);
    ASSERT_EQ(run_plugin(save).status, 0);
    // Kept in memory before the tool writes to the same path, or the file would be compared with
    // itself.
    const std::string saved = read_file(settings_file_path);
    ASSERT_EQ(run_tool(description).status, 0);
    EXPECT_EQ(read_file(settings_file_path), saved);
}

TEST(LoggerFilesTool, BadStatementsAreRefusedAndWriteNothing) {
    // Each message is a fragment to be found in the error output. The case with "argument 3" puts
    // two good statements before a bad one: a description must be checked to its end before its
    // first file is written, and arguments are counted from 1. In the nine-label case the first 1
    // is the satellite, and the labels are 1 to 9.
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
        {{"--save-values", "settings A1 4 20"}, "expected: settings"},
        {{"--layout", "xml"}, "takes json or shell"},
        {{"--commands", "shell"}, "takes json"},
        {{"sat 1 type relais"}, "a satellite type (ai, pt100, rele, relay, none or a byte)"},
    };
    for (const auto &c : cases) {
        const command_result r = run_tool(c.args);
        // A refused description ends with status 2, and its message goes to the error stream,
        // leaving standard output empty.
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Looked at once after all cases, since a file left by an earlier one would still be there. A
    // failure names the file, not the case that wrote it.
    for (const char *p : {slot_settings_path, sat_table_path, labels_path, float_flag_path, settings_file_path})
        EXPECT_FALSE(file_exists(p)) << p;
}

TEST(LoggerFilesTool, DescriptionFileNamesTheLineOfABadStatementAndSkipsComments) {
    fixture::write_file("/home/qor/description.txt",
                        "# comment\n\nslot A present   # trailing comment\r\nlabel 0 \"#1 in\"\nslot Q present\n");
    const command_result r = run_tool({"-f", "/home/qor/description.txt"});
    EXPECT_EQ(r.status, 2);
    // The colons on both sides keep a line number such as 15 or 50 from matching.
    EXPECT_NE(r.err.find("/home/qor/description.txt:5:"), std::string::npos) << r.err;

    fixture::write_file("/home/qor/description.txt", "slot A present   # trailing comment\r\nlabel 0 \"#1 in\"\n");
    ASSERT_EQ(run_tool({"-f", "/home/qor/description.txt"}).status, 0);
    EXPECT_EQ(label_of(read_labels(), 0), "#1 in");
    const auto slots = read_slot_settings();
    ASSERT_TRUE(slots);
    EXPECT_TRUE(slots->slot_present(0));
}

// Every word for a satellite type that descriptions have used stays
// accepted, each the type of its module kind, and the help names them all.
TEST(LoggerFilesTool, SatelliteTypeWordsWriteTheirKindsType) {
    // "rele" and "relay" share one type, and "7" stands for a type given directly as a byte.
    const struct { const char *word; unsigned char type; } words[] = {
        {"ai", AI_N}, {"pt100", PT100_N}, {"rele", RELE_N}, {"relay", RELE_N}, {"none", NOTYPE_N}, {"7", 7},
    };
    const std::string help = run_tool({"--help"}).out;
    for (const auto &w : words) {
        SCOPED_TRACE(w.word);
        // Satellite 3 is rewritten in the same table on each pass, so the reading below must
        // follow the latest run.
        ASSERT_EQ(run_tool({std::string("sat 3 type ") + w.word}).status, 0);
        const auto sats = read_sat_table();
        ASSERT_TRUE(sats);
        EXPECT_EQ(sats->sat_type[2], w.type);
        // A byte value is not a word, so the help is not searched for it. The others are looked
        // for with the bar that separates the choices.
        if (w.type != 7) {
            EXPECT_NE(help.find(std::string(w.word) + "|"), std::string::npos) << help;
        }
    }
}

TEST(LoggerFilesTool, HelpPrintsTheSyntax) {
    // Help that was asked for is a success: status 0 and text on standard output, unlike the
    // refusals above.
    const command_result r = run_tool({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *word : {"usage: logger-files", "slot A|B|C", "sat N", "float-flag", "label CH", "labels FILE",
                             "sat-labels", "settings CH"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
