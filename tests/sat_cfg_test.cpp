// The satellite configuration module: the label reader that the values
// viewer uses, the generator, updater and full reader of the per-satellite
// libconfig files, the satellite table and fune/rotomedia updaters, and the
// '?' list parser. Run in the sandbox, so /home/qor is private and empty at
// the start of each test.
#include <gtest/gtest.h>
#include <libconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/paths.h"
#include "logger_files/sat_config.h"
#include "logger_files/sat_table.h"
#include "logger_fixture.h"
#include "satellite_config/sat_config_files.h"
#include "satellite_config/sat_table_updaters.h"
#include "satellite_config/text_lists.h"
#include "test_support.h"

namespace {

using namespace linear;

// The closing slash matters: cfg_path appends the file name directly to this text.
const std::string sat_dir = "/home/qor/sat/";

// Builds the expected path without the module's own genera_cfg_nomefile, so a wrong name made
// there shows up as a file that is not found. Index 2 with type PT100_N gives
// /home/qor/sat/sat_2_2.cfg.
std::string cfg_path(int s, int type) {
    return sat_dir + "sat_" + std::to_string(s) + "_" + std::to_string(type) + ".cfg";
}

// Text fields filled from a list of numbers (the rest empty).
template <std::size_t N>
linear::text_fields<N> fields(const std::vector<int> &values) {
    // Zeroed first, so the fields past the end of values read as empty strings. Surplus values are
    // dropped.
    linear::text_fields<N> out{};
    // A number longer than its field is cut without notice, and these fields hold three
    // characters: -200 would become "-20". The tests therefore pass numbers of at most three
    // characters, and larger ones as separate byte values.
    for (std::size_t i = 0; i < values.size() && i < N; ++i) std::snprintf(out[i].data(), out[i].size(), "%d", values[i]);
    return out;
}

// Labels that are not given stay empty, and a text longer than 39 characters is cut to leave room
// for the terminator.
linear::sat_labels make_labels(const std::vector<std::string> &texts) {
    linear::sat_labels out{};
    for (std::size_t i = 0; i < texts.size() && i < out.size(); ++i)
        std::snprintf(out[i].data(), out[i].size(), "%s", texts[i].c_str());
    return out;
}

// Turns fixed-width fields into strings that gtest can compare and print. The length is bounded by
// the width W, so a field filled to its last byte without a terminator is not read past its end.
template <std::size_t N, std::size_t W>
std::vector<std::string> texts_of(const std::array<std::array<char, W>, N> &list) {
    std::vector<std::string> out;
    for (const auto &field : list) out.emplace_back(field.data(), strnlen(field.data(), W));
    return out;
}

// A read without a result becomes a list of one marker text, which no list of eight labels can
// equal, so one comparison covers both outcomes.
std::vector<std::string> labels_read(int s, unsigned char type) {
    const auto labels = linear::read_sat_labels(s, type);
    return labels ? texts_of(*labels) : std::vector<std::string>{"<nothing>"};
}

// A configuration file read back through libconfig, for checking what the
// generator and the updater wrote.
struct parsed {
    // The object owns this libconfig tree: the constructor initialises it before reading, so the
    // destructor can release it whether or not the read succeeded. Lookups below return copies,
    // which stay valid after the object is gone.
    config_t cfg;
    bool ok;
    explicit parsed(const std::string &path) {
        config_init(&cfg);
        ok = config_read_file(&cfg, path.c_str()) == CONFIG_TRUE;
    }
    ~parsed() { config_destroy(&cfg); }
    // A setting that is absent and one that is not a string both give "<missing>", so a failed
    // comparison prints a readable text instead of using a null pointer.
    std::string str(const char *path) {
        const char *v = nullptr;
        return config_lookup_string(&cfg, path, &v) ? v : "<missing>";
    }
    int num(const char *path) {
        // libconfig leaves v alone when the lookup fails, so INT_MIN marks a setting that is
        // absent or not a number. Zero would not do, as it is a plausible setting value.
        int v = INT_MIN;
        config_lookup_int(&cfg, path, &v);
        return v;
    }
    // An absent array gives an empty list. An element that is not a number reads as 0, so this
    // alone does not tell a text element from a real 0.
    std::vector<int> ints(const char *path) {
        std::vector<int> out;
        const config_setting_t *a = config_lookup(&cfg, path);
        for (int i = 0; a && i < config_setting_length(a); ++i) out.push_back(config_setting_get_int_elem(a, i));
        return out;
    }
    std::vector<std::string> strs(const char *path) {
        std::vector<std::string> out;
        const config_setting_t *a = config_lookup(&cfg, path);
        for (int i = 0; a && i < config_setting_length(a); ++i) {
            // libconfig returns null for an element of another type. The marker keeps its position
            // in the list, which lets the updater test see an integer left between two labels.
            const char *v = config_setting_get_string_elem(a, i);
            out.push_back(v ? v : "<not a string>");
        }
        return out;
    }
};

// The names in a folder, to see that a rewrite leaves no temporary behind.
std::string folder_entries(const std::string &dir) { return run_command({"ls", "-A", dir}).out; }

// --- file names --------------------------------------------------------------

TEST(SatCfgNames, IndexAndTypeMakeTheName) {
    // The length decides these cases: the folder takes 14 characters, "sat_" 4, "_1" 2 and ".cfg"
    // 4, so a five-digit index gives 14 + 4 + 5 + 2 + 4 = 29. With the terminator that fills the
    // buffer.
    struct { const char *id, *type, *want; sat_cfg_result result; } cases[] = {
        {"2", "2", "/home/qor/sat/sat_2_2.cfg", sat_cfg_result::ok},
        {"10", "1", "/home/qor/sat/sat_10_1.cfg", sat_cfg_result::ok},
        {"12345", "1", "/home/qor/sat/sat_12345_1.cfg", sat_cfg_result::ok},  // 29 characters: fits
        {"123456", "1", "", sat_cfg_result::name_too_long},                    // 30: does not fit
        {"-2147483648", "255", "", sat_cfg_result::name_too_long},
    };
    // The name buffer is cleared for each row because the function appends to it. In the rows that
    // are refused it must still be empty afterwards.
    for (auto c : cases) {
        char name[linear::sat_config_name_size] = {};
        EXPECT_EQ(linear::genera_cfg_nomefile(c.id, c.type, name), c.result) << c.id;
        EXPECT_STREQ(name, c.want);
    }
    // The name is appended to what the buffer holds, and only when it all fits.
    char name[linear::sat_config_name_size] = "ab";
    // 2 characters plus the 25 of the name make 27, which fits. The second call would need 52, so
    // it must fail and leave the first result whole rather than append a part.
    EXPECT_EQ(linear::genera_cfg_nomefile("1", "2", name), sat_cfg_result::ok);
    EXPECT_STREQ(name, "ab/home/qor/sat/sat_1_2.cfg");
    EXPECT_EQ(linear::genera_cfg_nomefile("1", "2", name), sat_cfg_result::name_too_long);
    EXPECT_STREQ(name, "ab/home/qor/sat/sat_1_2.cfg");
}

// The values are written out as numbers, so inserting or reordering enumerators fails here. For
// name_too_long only its difference from bad_index is fixed, not its value.
TEST(SatCfgNames, ResultCodesKeepTheirNumbers) {
    EXPECT_EQ(static_cast<int>(sat_cfg_result::ok), 0);
    EXPECT_EQ(static_cast<int>(sat_cfg_result::file), -1);
    EXPECT_EQ(static_cast<int>(sat_cfg_result::missing), -2);
    EXPECT_EQ(static_cast<int>(sat_cfg_result::not_writable), -3);
    EXPECT_EQ(static_cast<int>(sat_cfg_result::bad_index), -4);
    EXPECT_NE(sat_cfg_result::name_too_long, sat_cfg_result::bad_index);
}

// --- the label reader the values viewer uses ---------------------------------

TEST(SatCfgLabels, ReadsTheFileOfIndexAndType) {
    // The two files differ in both index and type. Asking for index 10 with the type of the first
    // file must then find nothing, which shows that the type takes part in the choice.
    fixture::write_sat_cfg_labels(2, PT100_N, {"T in", "T out", "3", "4", "5", "6", "7", "8"});
    fixture::write_sat_cfg_labels(10, AI_N, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"});
    EXPECT_EQ(labels_read(2, PT100_N), (std::vector<std::string>{"T in", "T out", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(labels_read(10, AI_N)[7], "p8");
    EXPECT_EQ(labels_read(10, PT100_N), std::vector<std::string>{"<nothing>"}) << "no file of that type";
}

TEST(SatCfgLabels, FilesThatCannotBeUsedGiveNothing) {
    const std::string labels = "LABELS = [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\"];\n";
    // A file of exactly the cap is read; one byte more is not.
    const std::string at_cap = labels + std::string(linear::sat_config_cap - labels.size(), ' ');
    // An include directive is refused at the start of the file or after blanks, but the same words
    // inside a comment are harmless. The lone '@' has a single byte after it, too few for the word
    // "include", and must not be taken for one. Keep the row with the NUL inside a label last: the
    // check after the loop reads the file that row leaves behind.
    struct { const char *what; std::string text; bool usable; } cases[] = {
        {"syntax error", "LABELS = [\"a\", \"b\" \n", false},
        {"no LABELS", "DESCRIPTION = \"no labels\";\n", false},
        {"empty", "", false},
        {"include directive", labels + "  @include \"/home/qor/labels.lbl\"\n", false},
        {"include directive at the start of the file", "@include \"/home/qor/labels.lbl\"\n" + labels, false},
        {"include named in a comment", labels + "# @include \"/home/qor/labels.lbl\"\n", true},
        {"an '@' close to the end", labels + "#\t@\n", true},
        {"at the cap", at_cap, true},
        {"one byte over the cap", at_cap + " ", false},
        {"4 MiB of blanks", std::string(4 << 20, ' ') + labels, false},
        {"NUL after the settings", labels + std::string(1, '\0') + "junk", false},
        {"NUL inside a label", "LABELS = [\"a" + std::string(1, '\0') + "z\", \"b\"];\n", true},
    };
    for (const auto &c : cases) {
        fixture::write_file(cfg_path(0, AI_N), c.text);
        EXPECT_EQ(linear::read_sat_labels(0, AI_N).has_value(), c.usable) << c.what;
    }
    // This test writes index 0 alone, so index 3 has no file. INT_MIN has 11 characters and would
    // make a name of 37, beyond the 29 that fit.
    EXPECT_FALSE(linear::read_sat_labels(3, AI_N)) << "missing file";
    EXPECT_FALSE(linear::read_sat_labels(INT_MIN, AI_N)) << "the name would not fit";
    // Reads what the last row of the table wrote: "a", NUL, "z" comes back as "a", and the second
    // label "b" is still found after it.
    EXPECT_EQ(labels_read(0, AI_N), (std::vector<std::string>{"a", "b", "", "", "", "", "", ""}))
        << "a label ends at a NUL, as libconfig reads it from the file";
}

// The reader opens nothing but regular files, without waiting: a FIFO or a
// device in place of the file is a file that cannot be used.
TEST(SatCfgLabels, FifoAndDeviceAreNotRead) {
    // Index 1 is a FIFO without a writer, on which an ordinary blocking open for reading would
    // hang the test. Index 2 is a link to a device whose data has no end, and index 3 is a folder.
    ASSERT_EQ(mkfifo(cfg_path(1, AI_N).c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", cfg_path(2, AI_N).c_str()), 0);
    ASSERT_EQ(mkdir(cfg_path(3, AI_N).c_str(), 0755), 0);
    for (int s : {1, 2, 3}) EXPECT_FALSE(linear::read_sat_labels(s, AI_N)) << s;
}

// The labels stand in round brackets because a libconfig list may mix types, while an array in
// square brackets may not. The number and the nested array become empty labels without shifting
// those after them, and the 60 characters are cut to 39.
TEST(SatCfgLabels, ElementsThatDoNotFitReadAsEmptyOrCut) {
    const std::string sixty(60, 'x');
    fixture::write_file(cfg_path(4, 1), "LABELS = ( \"one\", 7, \"" + sixty + "\", [\"nested\"] );\n");
    EXPECT_EQ(labels_read(4, AI_N), (std::vector<std::string>{"one", "", std::string(39, 'x'), "", "", "", "", ""}));
}

// --- generator and reader of the whole file ----------------------------------

linear::sat_config_lists sample_lists(int sn_high, int sn_low) {
    linear::sat_config_lists l{};
    // The position gives the meaning: 0 to 2 are FW, 3 to 5 HW, 6 and 7 the high and low byte of
    // the serial number, 8 TYPE, 9 CICLE_NUM, 10 PR6 and 11 FILTER_FREQ. The remaining five fields
    // stay empty.
    l.details = fields<17>({10, 11, 12, 20, 21, 22, sn_high, sn_low, PT100_N, 5, 6, 50});
    std::vector<int> o, c;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i) {
            // Each offset differs from the others, so a swapped mode or entry is noticed: mode 2,
            // entry 15 is 100 * 2 + 15 = 215.
            o.push_back(100 * (k + 1) + i);
            // Negative values check the sign: mode 3, entry 1 is -(10 * 2 + 1) = -21.
            c.push_back(-(10 * k + i));
        }
    l.offset = fields<48>(o);
    l.cal = fields<48>(c);
    l.cal_ref = fields<6>({1, 2, 3, 4, 5, 6});
    l.rotomedia = fields<4>({7, 8, 9, 999});
    l.fune = fields<8>({1, 0, 2, 0, 3, 0, 4, 0});
    // Covers the two extremes of a label: an empty one, and one of 39 characters, the longest that
    // fits with its terminator.
    l.labels = make_labels({"T in", "T out", "", "d", "e", "f", "g", std::string(39, 'L')});
    return l;
}

// Only the index is passed separately. The type in the file name comes from the lists, where field
// 8 holds PT100_N, so index "2" ends up in sat_2_2.cfg.
sat_cfg_result generate(const char *id, const linear::sat_config_lists &l) {
    return linear::genera_sat_config_file(id, "short", "long text", l);
}

TEST(SatCfgGenerator, WritesTheWholeTreeInOrder) {
    const auto lists = sample_lists(1, 2);
    ASSERT_EQ(generate("2", lists), sat_cfg_result::ok);
    // A listing with just this one name also shows that the generator left no temporary file in
    // the folder.
    EXPECT_EQ(folder_entries(sat_dir), "sat_2_2.cfg\n");
    const std::string path = cfg_path(2, PT100_N);
    parsed p(path);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.str("VERSION"), "1.0");
    EXPECT_EQ(p.str("SHORT_DESCRIPTION"), "short");
    EXPECT_EQ(p.str("DESCRIPTION"), "long text");
    EXPECT_EQ(p.num("DETAILS.ID"), 2);
    EXPECT_EQ(p.num("DETAILS.TYPE"), PT100_N);
    EXPECT_EQ(p.num("DETAILS.CICLE_NUM"), 5);
    EXPECT_EQ(p.num("DETAILS.PR6"), 6);
    EXPECT_EQ(p.num("DETAILS.FILTER_FREQ"), 50);
    EXPECT_EQ(p.ints("DETAILS.FW"), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(p.ints("DETAILS.HW"), (std::vector<int>{20, 21, 22}));
    // The two serial bytes form one number, 1 * 256 + 2 = 258, padded with zeros to five
    // characters.
    EXPECT_EQ(p.str("DETAILS.SN"), "QZ-DEV00258");
    EXPECT_EQ(p.ints("CALIBRATION.OFFSET_MODE_2")[15], 215);
    EXPECT_EQ(p.ints("CALIBRATION.CAL_MODE_3")[1], -21);
    EXPECT_EQ(p.ints("CALIBRATION.CAL_REF"), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(p.ints("CALIBRATION.ROTOMEDIA"), (std::vector<int>{7, 8, 9, 999})) << "full atoi value, not 8 bits";
    EXPECT_EQ(p.ints("CALIBRATION.FUNE"), (std::vector<int>{1, 0, 2, 0, 3, 0, 4, 0}));
    EXPECT_EQ(p.strs("LABELS"), texts_of(lists.labels));

    const std::string text = read_file(path);
    const char *order[] = {"VERSION", "SHORT_DESCRIPTION", "DESCRIPTION", "DETAILS", "ID", "TYPE",
                           "CICLE_NUM", "PR6", "FILTER_FREQ", "FW", "HW", "SN", "CALIBRATION",
                           "OFFSET_MODE_1", "OFFSET_MODE_2", "OFFSET_MODE_3", "CAL_MODE_1", "CAL_MODE_2",
                           "CAL_MODE_3", "CAL_REF", "ROTOMEDIA", "FUNE", "LABELS"};
    // Each search starts behind the name found before, which checks the order and not only the
    // presence. It also keeps "DESCRIPTION" from matching the tail of "SHORT_DESCRIPTION", because
    // that name has already been passed. Of the two spellings the nearer one is taken; npos is the
    // largest value, so it wins only when neither is found.
    std::size_t at = 0;
    for (const char *name : order) {
        // libconfig writes "NAME = value" and "NAME : { group }".
        const std::size_t found =
            std::min(text.find(std::string(name) + " =", at), text.find(std::string(name) + " :", at));
        ASSERT_NE(found, std::string::npos) << name << " after position " << at;
        at = found + std::strlen(name);
    }
}

TEST(SatCfgGenerator, SerialNumberRoundTripsAsDigitGroups) {
    // The bytes form a signed 16-bit number: 255 and 255 give -1, written as "-0001", while 0x7F
    // and 0xFF give 32767. The reader does not return the two bytes but splits the five characters
    // after the prefix into two and three: "00258" becomes "00" and "258".
    struct { int high, low; const char *sn, *field6, *field7; } cases[] = {
        {1, 2, "QZ-DEV00258", "00", "258"},
        {255, 255, "QZ-DEV-0001", "-0", "001"},
        {0x7F, 0xFF, "QZ-DEV32767", "32", "767"},
    };
    // All rows use index 5, so from the second row on the generator also has to replace a file
    // that already exists.
    for (auto c : cases) {
        const auto lists = sample_lists(c.high, c.low);
        ASSERT_EQ(generate("5", lists), sat_cfg_result::ok);
        EXPECT_EQ(parsed(cfg_path(5, PT100_N)).str("DETAILS.SN"), c.sn);

        linear::sat_config_text back{};
        ASSERT_EQ(linear::read_sat_config_file("5", PT100_N, back), sat_cfg_result::ok);
        EXPECT_STREQ(back.details[6].data(), c.field6) << c.sn;
        EXPECT_STREQ(back.details[7].data(), c.field7) << c.sn;
        EXPECT_STREQ(back.details[0].data(), "10");
        EXPECT_STREQ(back.details[5].data(), "22");
        EXPECT_STREQ(back.details[8].data(), "2");
        EXPECT_STREQ(back.details[11].data(), "50");
        EXPECT_STREQ(back.short_descr.data(), "short");
        EXPECT_STREQ(back.descr.data(), "long text");
        EXPECT_EQ(texts_of(back.labels), texts_of(lists.labels));
    }
}

TEST(SatCfgGenerator, UnwritableFileAndOverlongNameAreReported) {
    const auto lists = sample_lists(1, 2);
    EXPECT_EQ(generate("1234567", lists), sat_cfg_result::name_too_long);
    // rmdir succeeds only on an empty folder, so this step also shows that the refused name above
    // created no file.
    ASSERT_EQ(shell("rmdir /home/qor/sat"), 0);
    EXPECT_EQ(generate("2", lists), sat_cfg_result::file);
}

TEST(SatCfgReader, FileLackingDetailsFirmwareHardwareOrLabelsIsMissingAndOtherElementsDefault) {
    // Text that does not parse gives file, whereas a file that parses but lacks a required part
    // gives missing. The last row has just those parts, so its other fields show the defaults.
    struct { const char *text; sat_cfg_result result; } cases[] = {
        {"LABELS = [\"a\"];", sat_cfg_result::missing},                                  // no DETAILS
        {"DETAILS = { HW = [1]; }; LABELS = [\"a\"];", sat_cfg_result::missing},          // no FW
        {"DETAILS = { FW = [1]; }; LABELS = [\"a\"];", sat_cfg_result::missing},          // no HW
        {"DETAILS = { FW = [1]; HW = [2]; };", sat_cfg_result::missing},                 // no LABELS
        {"DETAILS = { FW = [1]; HW = [2]; }; LABELS = [\"a\";", sat_cfg_result::file},   // syntax
        {"DETAILS = { FW = [1]; HW = [2]; }; LABELS = (\"a\", 5);", sat_cfg_result::ok},
    };
    for (auto c : cases) {
        fixture::write_file(cfg_path(3, AI_N), c.text);
        linear::sat_config_text back{};
        // Labels are set beforehand to show that a successful read clears old ones: the second
        // element is the number 5, so "y" must give way to an empty label.
        back.labels = make_labels({"x", "y"});
        EXPECT_EQ(linear::read_sat_config_file("3", AI_N, back), c.result) << c.text;
        if (c.result == sat_cfg_result::ok) {
            EXPECT_STREQ(back.short_descr.data(), "--");
            EXPECT_STREQ(back.descr.data(), "--");
            EXPECT_STREQ(back.details[0].data(), "1");
            EXPECT_STREQ(back.details[1].data(), "0") << "a missing element reads as 0";
            EXPECT_STREQ(back.details[3].data(), "2");
            EXPECT_STREQ(back.details[8].data(), "") << "a missing TYPE leaves its field";
            EXPECT_EQ(texts_of(back.labels), (std::vector<std::string>{"a", "", "", "", "", "", "", ""}));
        }
    }
    // This name has 30 characters, one too many, and is refused whatever files exist.
    linear::sat_config_text back{};
    EXPECT_EQ(linear::read_sat_config_file("123456", AI_N, back), sat_cfg_result::name_too_long);
}

TEST(SatCfgReader, ValuesThatDoNotFitAreCut) {
    const std::string long_descr(400, 'd');
    // Numbers are cut as text, not limited to a range: 12345 keeps "123", and -4567 keeps "-45"
    // because the sign takes one of the three places. The serial number has a single character
    // after its prefix.
    fixture::write_file(cfg_path(3, AI_N),
                        "SHORT_DESCRIPTION = \"" + long_descr + "\";\n"
                        "DETAILS = { TYPE = 12345; PR6 = -4567; FW = [1000, 2, 3]; HW = [4, 5, 6]; SN = \"QZ-DEV1\"; };\n"
                        "LABELS = [\"a\"];\n");
    linear::sat_config_text back{};
    // Old text longer than the new value: the reader must end the field after "1", or the second
    // "z" would remain.
    std::snprintf(back.details[6].data(), linear::text_field_size, "zz");
    ASSERT_EQ(linear::read_sat_config_file("3", AI_N, back), sat_cfg_result::ok);
    EXPECT_EQ(std::string(back.short_descr.data()), long_descr.substr(0, linear::sat_descr_size - 1));
    EXPECT_STREQ(back.details[8].data(), "123");
    EXPECT_STREQ(back.details[10].data(), "-45");
    EXPECT_STREQ(back.details[0].data(), "100");
    EXPECT_STREQ(back.details[6].data(), "1") << "a short SN gives what it has";
    EXPECT_STREQ(back.details[7].data(), "");
}

// --- updater of the whole file -----------------------------------------------

TEST(SatCfgUpdater, ReplacesDescriptionsAndExistingStringLabels) {
    // The file has three label elements, one of them a number, while the update brings four
    // labels. This shows at once what is replaced, what is kept and what is not added.
    fixture::write_file(cfg_path(2, PT100_N),
                        "VERSION = \"1.0\"; SHORT_DESCRIPTION = \"s\"; DESCRIPTION = \"d\";\n"
                        "DETAILS = { ID = 2; };\nLABELS = ( \"a\", 5, \"c\" );\n");
    auto labels = make_labels({"new 1", "new 2", std::string(39, 'z'), "new 4"});
    // Overwrites the terminator too, so the updater has to stop at the width of the field instead
    // of looking for a NUL.
    labels[2].fill('y');  // 40 characters, no terminator
    EXPECT_EQ(linear::update_sat_config_file("2", "2", "short 2", "descr 2", labels), sat_cfg_result::ok);
    parsed p(cfg_path(2, PT100_N));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.str("SHORT_DESCRIPTION"), "short 2");
    EXPECT_EQ(p.str("DESCRIPTION"), "descr 2");
    EXPECT_EQ(p.num("DETAILS.ID"), 2);
    EXPECT_EQ(p.strs("LABELS"), (std::vector<std::string>{"new 1", "<not a string>", std::string(39, 'y')}))
        << "an int element keeps its value, missing elements are not added, a label is cut to 39";
    // strs only shows that the element is not a string, so its value is checked here as a number.
    EXPECT_EQ(p.ints("LABELS")[1], 5);
    EXPECT_EQ(folder_entries(sat_dir), "sat_2_2.cfg\n");
}

TEST(SatCfgUpdater, RefusesFilesWithoutTheSettings) {
    const std::string no_descr = "SHORT_DESCRIPTION = \"s\";\nLABELS = [\"a\"];\n";
    const std::string no_labels = "SHORT_DESCRIPTION = \"s\";\nDESCRIPTION = \"d\";\n";
    const std::string bad = "SHORT_DESCRIPTION = \"s\"\nDESCRIPTION";
    // The settings are complete and the padding is only blanks, so the size alone is the reason
    // for the refusal.
    const std::string oversized = "SHORT_DESCRIPTION = \"s\";\nDESCRIPTION = \"d\";\nLABELS = [\"a\"];\n" +
                                  std::string(linear::sat_config_cap, ' ');
    // A null text stands for a file that does not exist. The update must then fail without
    // creating one.
    struct { const std::string *text; sat_cfg_result result; } cases[] = {
        {&no_descr, sat_cfg_result::missing}, {&no_labels, sat_cfg_result::missing},
        {&bad, sat_cfg_result::file},         {&oversized, sat_cfg_result::file},
        {nullptr, sat_cfg_result::file}};
    const auto labels = make_labels({"x"});
    for (auto c : cases) {
        // Each row starts without the file of the row before; otherwise the null row would find
        // the oversized file still in place.
        std::remove(cfg_path(1, AI_N).c_str());
        if (c.text) fixture::write_file(cfg_path(1, AI_N), *c.text);
        EXPECT_EQ(linear::update_sat_config_file("1", "1", "S", "D", labels), c.result);
        // Two of these files hold some of the settings to be replaced. Comparing the whole text
        // shows that the updater does not save a partial update before it finds one missing.
        if (c.text) EXPECT_EQ(read_file(cfg_path(1, AI_N)), *c.text) << "file unchanged";
        else EXPECT_FALSE(file_exists(cfg_path(1, AI_N)));
    }
    // Here the type makes the name too long: 14 + 4 + 1 + 1 + 6 + 4 = 30 characters.
    EXPECT_EQ(linear::update_sat_config_file("1", "123456", "S", "D", labels), sat_cfg_result::name_too_long);
}

// The label reader, the full reader and the updater refuse a file with an
// include directive alike, and the updater leaves it as it was.
TEST(SatCfgUpdater, EveryFunctionRefusesAFileWithAnInclude) {
    const std::string path = cfg_path(4, PT100_N);
    // The settings that the three functions need are all present, which leaves the directive in
    // the last line as the cause of the refusal.
    const std::string text =
        "SHORT_DESCRIPTION = \"s\";\nDESCRIPTION = \"d\";\nDETAILS : { FW = [1, 2, 3]; HW = [4, 5, 6]; };\n"
        "LABELS = [ \"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\" ];\n@include \"/home/qor\"\n";
    fixture::write_file(path, text);
    EXPECT_FALSE(linear::read_sat_labels(4, PT100_N));
    linear::sat_config_text back{};
    EXPECT_EQ(linear::read_sat_config_file("4", PT100_N, back), sat_cfg_result::file);
    EXPECT_EQ(linear::update_sat_config_file("4", "2", "x", "y", make_labels({"l"})), sat_cfg_result::file);
    EXPECT_EQ(read_file(path), text);
}

// --- satellite table updaters ------------------------------------------------

// A table whose every byte is distinct from its neighbours, to see exactly
// which bytes an updater touched.
std::string patterned_table() {
    std::string image(sat_table_size, '\0');
    // The step of 7 is odd, so the values repeat only after 256 bytes, and data moved by less than
    // that is noticed.
    for (int i = 0; i < sat_table_size; ++i) image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return image;
}

// Byte positions where two images differ.
std::vector<int> changed(const std::string &a, const std::string &b) {
    // A byte rewritten with the value it already had is not listed, so callers check that the
    // positions lie within the allowed range and not that the list is complete. Only the common
    // length is compared; a change of size needs its own check.
    std::vector<int> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) out.push_back(static_cast<int>(i));
    return out;
}

struct table_args {
    linear::sat_mode_words offset{};
    linear::sat_mode_words cal{};
    // The fields are byte values in pairs, low byte first: 156 and 255 make 156 + 255 * 256 =
    // 65436, which as a signed 16-bit number is -100. There is one pair for each of the three
    // modes.
    linear::sat_cal_refs cal_ref = fields<6>({100, 0, 156, 255, 1, 1});  // 100, -100, 257
    linear::sat_modes mode = fields<8>({1, 2, 3, 0, 1, 2, 3, 0});
    table_args() {
        // The 48 fields are 3 modes of 8 channels with 2 bytes each, mode by mode. 56 and 255 make
        // 0xFF38, which is -200 as a signed 16-bit number.
        std::vector<int> o, c;
        for (int k = 0; k < 3; ++k)
            for (int n = 0; n < 8; ++n) {
                o.insert(o.end(), {56, 255});         // -200
                c.insert(c.end(), {n + 10 * k, 0});  // small positive values
            }
        offset = fields<48>(o);
        cal = fields<48>(c);
    }
};

TEST(SatTableUpdaters, RecordIsRewrittenAndTheRestKept) {
    const std::string before = patterned_table();
    fixture::write_file(sat_table_path, before);
    // Taken after the table is written and before the update, so a temporary file left behind
    // would be the only difference.
    const std::string entries = folder_entries("/home/qor");
    table_args a;
    ASSERT_EQ(linear::update_file_sat_qor("3", "1", a.offset, a.cal, a.cal_ref, a.mode), sat_cfg_result::ok);
    EXPECT_EQ(folder_entries("/home/qor"), entries);
    const std::string after = read_file(sat_table_path);
    ASSERT_EQ(after.size(), before.size());
    // A record has 161 bytes, so index 3 begins at 483. The first byte then holds 4, one more than
    // the index, and the third holds the type. The second byte and the fourth to ninth are not
    // part of the update and must keep their pattern.
    const int rec = 161 * 3;
    EXPECT_EQ(static_cast<unsigned char>(after[483]), 4);
    EXPECT_EQ(static_cast<unsigned char>(after[485]), 1);
    EXPECT_EQ(after.substr(484, 1), before.substr(484, 1));
    EXPECT_EQ(after.substr(486, 6), before.substr(486, 6));
    for (int i : changed(before, after)) {
        EXPECT_GE(i, rec);
        EXPECT_LT(i, rec + 161);
    }
    // The file stores the high byte first, the reverse of the argument fields: 56 and 255 are
    // written as 0xFF, 0x38.
    EXPECT_EQ(static_cast<unsigned char>(after[rec + 17]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(after[rec + 18]), 0x38);

    // The byte checks above cover a few positions; reading through the table reader confirms that
    // writer and reader agree on the place, byte order and sign of the words.
    const auto read = read_sat_table();
    ASSERT_TRUE(read);
    const sat_table &t = *read;
    EXPECT_EQ(t.sat_type[3], AI_N);
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(t.sat_ch_offsets[0][3][n], -200);
        EXPECT_EQ(t.sat_ch_offsets[2][3][n], -200);
        EXPECT_EQ(t.sat_cal_ref[0][3][n], 100) << "one reference per mode in all eight entries";
        EXPECT_EQ(t.sat_cal_ref[1][3][n], -100);
        EXPECT_EQ(t.sat_cal_ref[2][3][n], 257);
        EXPECT_EQ(t.sat_cal_val[2][3][n], n + 20);
        // The modes were given as 1, 2, 3, 0 twice: channel 6 has 6 % 4 + 1 = 3, and channels 3
        // and 7 have 0.
        EXPECT_EQ(t.sat_ch_mode[3][n], (n % 4 == 3) ? 0 : n % 4 + 1);
    }
}

TEST(SatTableUpdaters, ModeUpdaterTouchesOnlyTheModes) {
    const std::string before = patterned_table();
    fixture::write_file(sat_table_path, before);
    table_args a;
    // Index 15 is the last record, so a wrong record length or start would show most clearly here.
    ASSERT_EQ(linear::update_mode_file_sat_qor("15", a.mode), sat_cfg_result::ok);
    const std::string after = read_file(sat_table_path);
    const std::vector<int> want = {2424, 2425, 2426, 2427, 2428, 2429, 2430, 2431};  // 2415 + 9 .. 16
    // Tests only that no other byte changed. The two checks below confirm that the first and the
    // last mode were really written.
    for (int i : changed(before, after)) EXPECT_NE(std::find(want.begin(), want.end(), i), want.end()) << i;
    EXPECT_EQ(static_cast<unsigned char>(after[2424]), 1);
    EXPECT_EQ(static_cast<unsigned char>(after[2431]), 0);
}

TEST(SatTableUpdaters, IncompleteOrUnwritableFilesAreNotWritten) {
    table_args a;
    // Four bytes more than the 16 * 161 = 2576 of a whole table, and below it one byte less, to
    // test both sides of the limit.
    const std::string longer = patterned_table() + "tail";
    const std::string shorter = patterned_table().substr(0, 2575);

    // Missing file.
    EXPECT_EQ(linear::update_file_sat_qor("0", "1", a.offset, a.cal, a.cal_ref, a.mode), sat_cfg_result::file);
    EXPECT_EQ(linear::update_mode_file_sat_qor("0", a.mode), sat_cfg_result::file);
    EXPECT_FALSE(file_exists(sat_table_path));

    // 2575 bytes: too short, left as it is.
    fixture::write_file(sat_table_path, shorter);
    EXPECT_FALSE(read_sat_table());
    EXPECT_EQ(linear::update_file_sat_qor("0", "1", a.offset, a.cal, a.cal_ref, a.mode), sat_cfg_result::missing);
    EXPECT_EQ(linear::update_mode_file_sat_qor("0", a.mode), sat_cfg_result::missing);
    EXPECT_EQ(read_file(sat_table_path), shorter);

    // Cannot write the replacement (the folder is read-only): the earlier
    // file stays whole.
    fixture::write_file(sat_table_path, longer);
    // Binding the folder onto itself makes it a mount of its own, which can be made read-only
    // without touching the rest of the file system. Unlike permission bits, this also stops root.
    // It must be unmounted before the last update, which has to succeed.
    ASSERT_EQ(shell("mount --bind /home/qor /home/qor && mount -o remount,bind,ro /home/qor"), 0);
    EXPECT_EQ(linear::update_mode_file_sat_qor("0", a.mode), sat_cfg_result::not_writable);
    EXPECT_EQ(read_file(sat_table_path), longer);
    ASSERT_EQ(shell("umount /home/qor"), 0);

    // A longer file is rewritten at its size.
    EXPECT_EQ(linear::update_mode_file_sat_qor("0", a.mode), sat_cfg_result::ok);
    EXPECT_EQ(read_file(sat_table_path).size(), 2576u);
}

TEST(SatTableUpdaters, IndexOutsideTheTableIsRefused) {
    table_args a;
    const auto fune = fields<8>({1, 2, 3, 4, 5, 6, 7, 8});
    const auto rotomedia = fields<4>({1, 2, 3, 4});
    // Both files exist at full size, so a refusal can only come from the index and not from a
    // missing or short file.
    const std::string table = patterned_table();
    const std::string f_r(221, 'x');
    fixture::write_file(sat_table_path, table);
    fixture::write_file(sat_f_r_path, f_r);
    // Records run from 0 to 15, so 16 is the first index past the end. The last two do not fit an
    // int and must not be turned into a valid index by overflow.
    for (const char *id : {"16", "-1", "99999999999999999999", "-2147483649"}) {
        EXPECT_EQ(linear::update_file_sat_qor(id, "1", a.offset, a.cal, a.cal_ref, a.mode), sat_cfg_result::bad_index)
            << id;
        EXPECT_EQ(linear::update_mode_file_sat_qor(id, a.mode), sat_cfg_result::bad_index) << id;
        EXPECT_EQ(linear::update_file_sat_f_r(id, fune, rotomedia), sat_cfg_result::bad_index) << id;
    }
    EXPECT_EQ(read_file(sat_table_path), table);
    EXPECT_EQ(read_file(sat_f_r_path), f_r);
}

TEST(SatTableUpdaters, FuneAndRotomediaUpdaterRewritesOnlyItsBytesOfAWholeRecord) {
    std::string before(221, '\0');
    // The 221 bytes all differ, so moved data cannot pass for untouched data.
    for (int i = 0; i < 221; ++i) before[i] = static_cast<char>(i);
    fixture::write_file(sat_f_r_path, before);
    const auto fune = fields<8>({1, 0, 56, 255, 0, 1, 255, 127});
    const auto rotomedia = fields<4>({2, 0, 3, 4});
    ASSERT_EQ(linear::update_file_sat_f_r("15", fune, rotomedia), sat_cfg_result::ok);
    const std::string after = read_file(sat_f_r_path);
    ASSERT_EQ(after.size(), 221u);
    // Index 15 starts at 15 * 12 = 180. The four fune words come first, then the two rotomedia
    // words, each with its high byte first: 56 and 255 become 0xFF, 0x38, and 3 and 4 become 0x04,
    // 0x03.
    const unsigned char want[12] = {0x00, 0x01, 0xFF, 0x38, 0x01, 0x00, 0x7F, 0xFF, 0x00, 0x02, 0x04, 0x03};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<unsigned char>(after[180 + i]), want[i]) << i;
    EXPECT_EQ(after.substr(0, 180), before.substr(0, 180));
    EXPECT_EQ(after.substr(192), before.substr(192)) << "bytes 192 to 220 untouched";

    // One byte short of the full size. Record 0 lies wholly inside the file, yet the update is
    // refused, because the size of the whole file counts.
    fixture::write_file(sat_f_r_path, before.substr(0, 220));
    EXPECT_EQ(linear::update_file_sat_f_r("0", fune, rotomedia), sat_cfg_result::missing);
    EXPECT_EQ(read_file(sat_f_r_path), before.substr(0, 220));
}

// --- the '?' list parser ---------------------------------------------------------

TEST(SatCfgParser, ShortListsGiveEmptyFieldsAndOverlongFieldsAreCut) {
    struct { const char *line; std::vector<std::string> want; } cases[] = {
        {"1?2?3?4?5?6?7?8", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"1?2?3", {"1", "2", "3", "", "", "", "", ""}},
        {"", {"", "", "", "", "", "", "", ""}},
        {nullptr, {"", "", "", "", "", "", "", ""}},
        {"12345?-12?7", {"123", "-12", "7", "", "", "", "", ""}},
        {"1??3?4?5?6?7?8?9?10", {"1", "", "3", "4", "5", "6", "7", "8"}},
        {"?", {"", "", "", "", "", "", "", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(texts_of(linear::decode_list<linear::sat_modes>(c.line)), c.want) << (c.line ? c.line : "null");

    // Labels are cut at 39 characters instead of three, and blanks inside them are kept.
    const std::string sixty(60, 'q');
    EXPECT_EQ(texts_of(linear::decode_list<linear::sat_labels>(("T in?" + sixty + "?T out").c_str())),
              (std::vector<std::string>{"T in", std::string(39, 'q'), "T out", "", "", "", "", ""}));
}

// Every list takes its own number of fields from the same text, in order:
// the last field of each holds the number of fields before it.
TEST(SatCfgParser, EachListTakesItsFieldCount) {
    // Sixty numbers from 0 to 59, more than the 48 fields of the longest list, so each list is
    // filled to its end. None has more than two digits, so none is cut.
    std::string line;
    for (int i = 0; i < 60; ++i) line += (i ? "?" : "") + std::to_string(i);
    const auto last = [](const auto &list) { return std::string(list.back().data()); };
    EXPECT_EQ(last(linear::decode_list<linear::sat_details>(line.c_str())), "16");
    EXPECT_EQ(last(linear::decode_list<linear::sat_modes>(line.c_str())), "7");
    EXPECT_EQ(last(linear::decode_list<linear::sat_mode_words>(line.c_str())), "47");
    EXPECT_EQ(last(linear::decode_list<linear::sat_cal_refs>(line.c_str())), "5");
    EXPECT_EQ(last(linear::decode_list<linear::sat_rotomedia>(line.c_str())), "3");
    EXPECT_EQ(last(linear::decode_list<linear::sat_fune>(line.c_str())), "7");
    EXPECT_EQ(last(linear::decode_list<linear::sat_labels>(line.c_str())), "7");

    const auto offset = linear::decode_list<linear::sat_mode_words>(line.c_str());
    // Mode and entry count from 0, with 16 entries to a mode: mode 2, entry 15 is field 2 * 16 +
    // 15 = 47.
    EXPECT_STREQ(linear::mode_word(offset, 0, 15).data(), "15");
    EXPECT_STREQ(linear::mode_word(offset, 1, 0).data(), "16") << "mode 2 follows mode 1";
    EXPECT_STREQ(linear::mode_word(offset, 2, 15).data(), "47");
}

}  // namespace
