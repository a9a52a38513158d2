// The satellite configuration module: per-satellite libconfig files, the
// satellite table and fune/rotomedia updaters, and the '?' parsers. Run in
// the sandbox, so /home/qor is private and empty at the start of each test.
#include <gtest/gtest.h>
#include <libconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "logger_files/sat_table.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "sat_cfg.h"
#include "test_support.h"

namespace {

using namespace linear;

const std::string sat_dir = "/home/qor/sat/";

std::string cfg_path(int s, int type) {
    return sat_dir + "sat_" + std::to_string(s) + "_" + std::to_string(type) + ".cfg";
}

// Text fields filled from a list of numbers (the rest empty).
template <int N, int W>
void fill(char (&fields)[N][W], const std::vector<int> &values) {
    std::memset(fields, 0, sizeof fields);
    for (size_t i = 0; i < values.size() && i < N; ++i) std::snprintf(fields[i], W, "%d", values[i]);
}

void set_labels(char (&labels)[8][sat_label_size], const std::vector<std::string> &texts) {
    std::memset(labels, 0, sizeof labels);
    for (size_t i = 0; i < texts.size() && i < 8; ++i) std::snprintf(labels[i], sat_label_size, "%s", texts[i].c_str());
}

std::vector<std::string> labels_of(const char (&labels)[8][sat_label_size]) {
    return std::vector<std::string>(labels, labels + 8);
}

// A configuration file read back through libconfig, for checking what the
// generator and the updater wrote.
struct parsed {
    config_t cfg;
    bool ok;
    explicit parsed(const std::string &path) {
        config_init(&cfg);
        ok = config_read_file(&cfg, path.c_str()) == CONFIG_TRUE;
    }
    ~parsed() { config_destroy(&cfg); }
    std::string str(const char *path) {
        const char *v = nullptr;
        return config_lookup_string(&cfg, path, &v) ? v : "<missing>";
    }
    int num(const char *path) {
        int v = INT_MIN;
        config_lookup_int(&cfg, path, &v);
        return v;
    }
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
            const char *v = config_setting_get_string_elem(a, i);
            out.push_back(v ? v : "<not a string>");
        }
        return out;
    }
};

const char full_cfg[] =
    "VERSION = \"1.0\";\n"
    "SHORT_DESCRIPTION = \"short\";\n"
    "DESCRIPTION = \"long\";\n"
    "DETAILS = { ID = 2; TYPE = 2; CICLE_NUM = 5; PR6 = 6; FILTER_FREQ = 50;\n"
    "            FW = [1, 2, 3]; HW = [4, 5, 6]; SN = \"QZ-DEV00258\"; };\n"
    "LABELS = [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\"];\n";

// --- file names --------------------------------------------------------------

TEST(SatCfgNames, IndexAndTypeMakeTheName) {
    struct { const char *id, *type, *want; int result; } cases[] = {
        {"2", "2", "/home/qor/sat/sat_2_2.cfg", 0},
        {"10", "1", "/home/qor/sat/sat_10_1.cfg", 0},
        {"12345", "1", "/home/qor/sat/sat_12345_1.cfg", 0},  // 29 characters: fits
        {"123456", "1", "", SAT_CFG_BAD_INDEX},               // 30: does not fit
        {"-2147483648", "255", "", SAT_CFG_BAD_INDEX},
    };
    for (auto c : cases) {
        char name[sat_cfg_name_size] = {};
        EXPECT_EQ(genera_cfg_nomefile(c.id, c.type, name), c.result) << c.id;
        EXPECT_STREQ(name, c.want);
    }
}

// --- the label reader the values viewer uses ---------------------------------

TEST(SatCfgLabels, ReadsTheFileOfIndexAndType) {
    fixture::write_sat_cfg_labels(2, PT100_N, {"T in", "T out", "3", "4", "5", "6", "7", "8"});
    fixture::write_sat_cfg_labels(10, AI_N, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"});
    char labels[8][sat_label_size] = {};
    EXPECT_EQ(read_sat_conf_file_label(2, PT100_N, labels), 0);
    EXPECT_EQ(labels_of(labels), (std::vector<std::string>{"T in", "T out", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(read_sat_conf_file_label(10, AI_N, labels), 0);
    EXPECT_EQ(labels[7], std::string("p8"));
    EXPECT_EQ(read_sat_conf_file_label(10, PT100_N, labels), SAT_CFG_FILE) << "no file of that type";
}

TEST(SatCfgLabels, BadFilesLeaveTheLabelsAsTheyWere) {
    fixture::write_file(cfg_path(0, 1), "LABELS = [\"a\", \"b\" \n");  // syntax error
    fixture::write_file(cfg_path(1, 1), "DESCRIPTION = \"no labels\";\n");
    char labels[8][sat_label_size];
    set_labels(labels, {"kept 1", "kept 2"});
    const auto before = labels_of(labels);
    struct { int id; int type; int result; } cases[] = {
        {0, AI_N, SAT_CFG_FILE},     // syntax error
        {3, AI_N, SAT_CFG_FILE},     // missing file
        {1, AI_N, SAT_CFG_MISSING},  // no LABELS
        {INT_MIN, AI_N, SAT_CFG_BAD_INDEX},  // the name would not fit
    };
    for (auto c : cases) {
        EXPECT_EQ(read_sat_conf_file_label(c.id, static_cast<unsigned char>(c.type), labels), c.result) << c.id;
        EXPECT_EQ(labels_of(labels), before) << c.id;
    }
}

TEST(SatCfgLabels, ElementsThatDoNotFitReadAsEmptyOrCut) {
    const std::string sixty(60, 'x');
    fixture::write_file(cfg_path(4, 1), "LABELS = ( \"one\", 7, \"" + sixty + "\", [\"nested\"] );\n");
    char labels[8][sat_label_size];
    set_labels(labels, {"old", "old", "old", "old", "old", "old", "old", "old"});
    EXPECT_EQ(read_sat_conf_file_label(4, AI_N, labels), 0);
    EXPECT_EQ(labels_of(labels),
              (std::vector<std::string>{"one", "", std::string(39, 'x'), "", "", "", "", ""}));
}

// --- generator and reader of the whole file ----------------------------------

struct sat_data {
    char details[17][text_field_size];
    char offset[3][16][text_field_size];
    char cal[3][16][text_field_size];
    char cal_ref[6][text_field_size];
    char rotomedia[4][text_field_size];
    char fune[8][text_field_size];
    char labels[8][sat_label_size];
    sat_data(int sn_high, int sn_low) {
        fill(details, {10, 11, 12, 20, 21, 22, sn_high, sn_low, PT100_N, 5, 6, 50});
        for (int k = 0; k < 3; ++k) {
            std::vector<int> o, c;
            for (int i = 0; i < 16; ++i) {
                o.push_back(100 * (k + 1) + i);
                c.push_back(-(10 * k + i));
            }
            fill(offset[k], o);
            fill(cal[k], c);
        }
        fill(cal_ref, {1, 2, 3, 4, 5, 6});
        fill(rotomedia, {7, 8, 9, 999});
        fill(fune, {1, 0, 2, 0, 3, 0, 4, 0});
        set_labels(labels, {"T in", "T out", "", "d", "e", "f", "g", std::string(39, 'L')});
    }
    int generate(const char *id) {
        return genera_sat_config_file(id, "short", "long text", details, offset, cal, cal_ref, rotomedia, fune,
                                      labels);
    }
};

TEST(SatCfgGenerator, WritesTheWholeTreeInOrder) {
    sat_data d(1, 2);
    ASSERT_EQ(d.generate("2"), 0);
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
    EXPECT_EQ(p.str("DETAILS.SN"), "QZ-DEV00258");
    EXPECT_EQ(p.ints("CALIBRATION.OFFSET_MODE_2")[15], 215);
    EXPECT_EQ(p.ints("CALIBRATION.CAL_MODE_3")[1], -21);
    EXPECT_EQ(p.ints("CALIBRATION.CAL_REF"), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(p.ints("CALIBRATION.ROTOMEDIA"), (std::vector<int>{7, 8, 9, 999})) << "full atoi value, not 8 bits";
    EXPECT_EQ(p.ints("CALIBRATION.FUNE"), (std::vector<int>{1, 0, 2, 0, 3, 0, 4, 0}));
    EXPECT_EQ(p.strs("LABELS"), labels_of(d.labels));

    const std::string text = read_file(path);
    const char *order[] = {"VERSION", "SHORT_DESCRIPTION", "DESCRIPTION", "DETAILS", "ID", "TYPE",
                           "CICLE_NUM", "PR6", "FILTER_FREQ", "FW", "HW", "SN", "CALIBRATION",
                           "OFFSET_MODE_1", "OFFSET_MODE_2", "OFFSET_MODE_3", "CAL_MODE_1", "CAL_MODE_2",
                           "CAL_MODE_3", "CAL_REF", "ROTOMEDIA", "FUNE", "LABELS"};
    size_t at = 0;
    for (const char *name : order) {
        // libconfig writes "NAME = value" and "NAME : { group }".
        const size_t found = std::min(text.find(std::string(name) + " =", at), text.find(std::string(name) + " :", at));
        ASSERT_NE(found, std::string::npos) << name << " after position " << at;
        at = found + std::strlen(name);
    }
    EXPECT_FALSE(file_exists(path + ".new"));
}

TEST(SatCfgGenerator, SerialNumberRoundTripsAsDigitGroups) {
    struct { int high, low; const char *sn, *field6, *field7; } cases[] = {
        {1, 2, "QZ-DEV00258", "00", "258"},
        {255, 255, "QZ-DEV-0001", "-0", "001"},
        {0x7F, 0xFF, "QZ-DEV32767", "32", "767"},
    };
    for (auto c : cases) {
        sat_data d(c.high, c.low);
        ASSERT_EQ(d.generate("5"), 0);
        EXPECT_EQ(parsed(cfg_path(5, PT100_N)).str("DETAILS.SN"), c.sn);

        char details[17][text_field_size] = {};
        char labels[8][sat_label_size] = {};
        char short_descr[sat_descr_size], descr[sat_descr_size];
        ASSERT_EQ(read_sat_config_file("5", PT100_N, short_descr, descr, details, labels), 0);
        EXPECT_STREQ(details[6], c.field6) << c.sn;
        EXPECT_STREQ(details[7], c.field7) << c.sn;
        EXPECT_STREQ(details[0], "10");
        EXPECT_STREQ(details[5], "22");
        EXPECT_STREQ(details[8], "2");
        EXPECT_STREQ(details[11], "50");
        EXPECT_STREQ(short_descr, "short");
        EXPECT_STREQ(descr, "long text");
        EXPECT_EQ(labels_of(labels), labels_of(d.labels));
    }
}

TEST(SatCfgGenerator, UnwritableFileIsReported) {
    sat_data d(1, 2);
    ASSERT_EQ(shell("rmdir /home/qor/sat"), 0);
    EXPECT_EQ(d.generate("2"), SAT_CFG_FILE);
    EXPECT_EQ(d.generate("1234567"), SAT_CFG_BAD_INDEX);
}

TEST(SatCfgReader, MissingSettings) {
    struct { const char *text; int result; } cases[] = {
        {"LABELS = [\"a\"];", SAT_CFG_MISSING},                                               // no DETAILS
        {"DETAILS = { HW = [1]; }; LABELS = [\"a\"];", SAT_CFG_MISSING},                       // no FW
        {"DETAILS = { FW = [1]; }; LABELS = [\"a\"];", SAT_CFG_MISSING},                       // no HW
        {"DETAILS = { FW = [1]; HW = [2]; };", SAT_CFG_MISSING},                              // no LABELS
        {"DETAILS = { FW = [1]; HW = [2]; }; LABELS = [\"a\";", SAT_CFG_FILE},                // syntax
        {"DETAILS = { FW = [1]; HW = [2]; }; LABELS = (\"a\", 5);", 0},
    };
    for (auto c : cases) {
        fixture::write_file(cfg_path(3, AI_N), c.text);
        char details[17][text_field_size] = {};
        char labels[8][sat_label_size];
        set_labels(labels, {"x", "y"});
        char short_descr[sat_descr_size], descr[sat_descr_size];
        EXPECT_EQ(read_sat_config_file("3", AI_N, short_descr, descr, details, labels), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_STREQ(short_descr, "--");
            EXPECT_STREQ(descr, "--");
            EXPECT_STREQ(details[0], "1");
            EXPECT_STREQ(details[1], "0") << "a missing element reads as 0";
            EXPECT_STREQ(details[3], "2");
            EXPECT_STREQ(details[8], "") << "a missing TYPE leaves its field";
            EXPECT_EQ(labels_of(labels), (std::vector<std::string>{"a", "", "", "", "", "", "", ""}));
        }
    }
}

TEST(SatCfgReader, ValuesThatDoNotFitAreCut) {
    const std::string long_descr(400, 'd');
    fixture::write_file(cfg_path(3, AI_N),
                        "SHORT_DESCRIPTION = \"" + long_descr + "\";\n"
                        "DETAILS = { TYPE = 12345; PR6 = -4567; FW = [1000, 2, 3]; HW = [4, 5, 6]; SN = \"QZ-DEV1\"; };\n"
                        "LABELS = [\"a\"];\n");
    char details[17][text_field_size];
    fill(details, {});
    std::snprintf(details[6], text_field_size, "zz");
    char labels[8][sat_label_size] = {};
    char short_descr[sat_descr_size], descr[sat_descr_size];
    ASSERT_EQ(read_sat_config_file("3", AI_N, short_descr, descr, details, labels), 0);
    EXPECT_EQ(std::string(short_descr), long_descr.substr(0, sat_descr_size - 1));
    EXPECT_STREQ(details[8], "123");
    EXPECT_STREQ(details[10], "-45");
    EXPECT_STREQ(details[0], "100");
    EXPECT_STREQ(details[6], "1") << "a short SN gives what it has";
    EXPECT_STREQ(details[7], "");
}

// --- updater of the whole file -----------------------------------------------

TEST(SatCfgUpdater, ReplacesDescriptionsAndExistingStringLabels) {
    fixture::write_file(cfg_path(2, PT100_N),
                        "VERSION = \"1.0\"; SHORT_DESCRIPTION = \"s\"; DESCRIPTION = \"d\";\n"
                        "DETAILS = { ID = 2; };\nLABELS = ( \"a\", 5, \"c\" );\n");
    char labels[8][sat_label_size];
    set_labels(labels, {"new 1", "new 2", std::string(39, 'z'), "new 4"});
    std::memset(labels[2], 'y', sizeof labels[2]);  // 40 characters, no terminator
    EXPECT_EQ(update_sat_config_file("2", "2", "short 2", "descr 2", labels), 0);
    parsed p(cfg_path(2, PT100_N));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.str("SHORT_DESCRIPTION"), "short 2");
    EXPECT_EQ(p.str("DESCRIPTION"), "descr 2");
    EXPECT_EQ(p.num("DETAILS.ID"), 2);
    EXPECT_EQ(p.strs("LABELS"), (std::vector<std::string>{"new 1", "<not a string>", std::string(39, 'y')}))
        << "an int element keeps its value, missing elements are not added, a label is cut to 39";
    EXPECT_EQ(p.ints("LABELS")[1], 5);
}

TEST(SatCfgUpdater, RefusesFilesWithoutTheSettings) {
    const std::string no_descr = "SHORT_DESCRIPTION = \"s\";\nLABELS = [\"a\"];\n";
    const std::string no_labels = "SHORT_DESCRIPTION = \"s\";\nDESCRIPTION = \"d\";\n";
    const std::string bad = "SHORT_DESCRIPTION = \"s\"\nDESCRIPTION";
    struct { const std::string *text; int result; } cases[] = {
        {&no_descr, SAT_CFG_MISSING}, {&no_labels, SAT_CFG_MISSING}, {&bad, SAT_CFG_FILE}, {nullptr, SAT_CFG_FILE}};
    char labels[8][sat_label_size];
    set_labels(labels, {"x"});
    for (auto c : cases) {
        std::remove(cfg_path(1, AI_N).c_str());
        if (c.text) fixture::write_file(cfg_path(1, AI_N), *c.text);
        EXPECT_EQ(update_sat_config_file("1", "1", "S", "D", labels), c.result);
        if (c.text) EXPECT_EQ(read_file(cfg_path(1, AI_N)), *c.text) << "file unchanged";
        else EXPECT_FALSE(file_exists(cfg_path(1, AI_N)));
    }
}

// --- satellite table updaters ------------------------------------------------

// A table whose every byte is distinct from its neighbours, to see exactly
// which bytes an updater touched.
std::string patterned_table() {
    std::string image(sat_table_size, '\0');
    for (int i = 0; i < sat_table_size; ++i) image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return image;
}

// Byte positions where two images differ.
std::vector<int> changed(const std::string &a, const std::string &b) {
    std::vector<int> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) out.push_back(static_cast<int>(i));
    return out;
}

struct table_args {
    char offset[3][16][text_field_size];
    char cal[3][16][text_field_size];
    char cal_ref[6][text_field_size];
    char mode[8][text_field_size];
    table_args() {
        std::memset(this, 0, sizeof *this);
        for (int k = 0; k < 3; ++k) {
            std::vector<int> o, c;
            for (int n = 0; n < 8; ++n) {
                o.insert(o.end(), {56, 255});            // -200
                c.insert(c.end(), {n + 10 * k, 0});    // small positive values
            }
            fill(offset[k], o);
            fill(cal[k], c);
        }
        fill(cal_ref, {100, 0, 156, 255, 1, 1});  // 100, -100, 257
        fill(mode, {1, 2, 3, 0, 1, 2, 3, 0});
    }
};

TEST(SatTableUpdaters, RecordIsRewrittenAndTheRestKept) {
    const std::string before = patterned_table();
    fixture::write_file(sat_table_path, before);
    table_args a;
    ASSERT_EQ(update_file_sat_qor("3", "1", a.offset, a.cal, a.cal_ref, a.mode), 0);
    const std::string after = read_file(sat_table_path);
    ASSERT_EQ(after.size(), before.size());
    const int rec = 161 * 3;
    EXPECT_EQ(static_cast<unsigned char>(after[483]), 4);
    EXPECT_EQ(static_cast<unsigned char>(after[485]), 1);
    EXPECT_EQ(after.substr(484, 1), before.substr(484, 1));
    EXPECT_EQ(after.substr(486, 6), before.substr(486, 6));
    for (int i : changed(before, after)) {
        EXPECT_GE(i, rec);
        EXPECT_LT(i, rec + 161);
    }
    EXPECT_EQ(static_cast<unsigned char>(after[rec + 17]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(after[rec + 18]), 0x38);
    EXPECT_FALSE(file_exists(std::string(sat_table_path) + ".new"));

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
        EXPECT_EQ(t.sat_ch_mode[3][n], (n % 4 == 3) ? 0 : n % 4 + 1);
    }
}

TEST(SatTableUpdaters, ModeUpdaterTouchesOnlyTheModes) {
    const std::string before = patterned_table();
    fixture::write_file(sat_table_path, before);
    table_args a;
    ASSERT_EQ(update_mode_file_sat_qor("15", a.mode), 0);
    const std::string after = read_file(sat_table_path);
    const std::vector<int> want = {2424, 2425, 2426, 2427, 2428, 2429, 2430, 2431};  // 2415 + 9 .. 16
    std::vector<int> got = changed(before, after);
    for (int i : got) EXPECT_NE(std::find(want.begin(), want.end(), i), want.end()) << i;
    EXPECT_EQ(static_cast<unsigned char>(after[2424]), 1);
    EXPECT_EQ(static_cast<unsigned char>(after[2431]), 0);
}

TEST(SatTableUpdaters, IncompleteOrUnwritableFilesAreNotWritten) {
    table_args a;
    const std::string longer = patterned_table() + "tail";
    const std::string shorter = patterned_table().substr(0, 2575);

    // Missing file.
    EXPECT_EQ(update_file_sat_qor("0", "1", a.offset, a.cal, a.cal_ref, a.mode), SAT_CFG_FILE);
    EXPECT_EQ(update_mode_file_sat_qor("0", a.mode), SAT_CFG_FILE);
    EXPECT_FALSE(file_exists(sat_table_path));

    // 2575 bytes: too short, left as it is.
    fixture::write_file(sat_table_path, shorter);
    EXPECT_FALSE(read_sat_table());
    EXPECT_EQ(update_file_sat_qor("0", "1", a.offset, a.cal, a.cal_ref, a.mode), SAT_CFG_MISSING);
    EXPECT_EQ(update_mode_file_sat_qor("0", a.mode), SAT_CFG_MISSING);
    EXPECT_EQ(read_file(sat_table_path), shorter);

    // Cannot write the replacement: the earlier file stays whole.
    fixture::write_file(sat_table_path, longer);
    ASSERT_EQ(mkdir((std::string(sat_table_path) + ".new").c_str(), 0755), 0);
    EXPECT_EQ(update_mode_file_sat_qor("0", a.mode), SAT_CFG_NOT_WRITABLE);
    EXPECT_EQ(read_file(sat_table_path), longer);
    ASSERT_EQ(rmdir((std::string(sat_table_path) + ".new").c_str()), 0);

    // A longer file is rewritten at its size.
    EXPECT_EQ(update_mode_file_sat_qor("0", a.mode), 0);
    EXPECT_EQ(read_file(sat_table_path).size(), 2576u);
}

TEST(SatTableUpdaters, IndexOutsideTheTableIsRefused) {
    table_args a;
    char fune[8][text_field_size], rotomedia[4][text_field_size];
    fill(fune, {1, 2, 3, 4, 5, 6, 7, 8});
    fill(rotomedia, {1, 2, 3, 4});
    const std::string table = patterned_table();
    const std::string f_r(221, 'x');
    fixture::write_file(sat_table_path, table);
    fixture::write_file(sat_f_r_path, f_r);
    for (const char *id : {"16", "-1", "99999999999999999999", "-2147483649"}) {
        EXPECT_EQ(update_file_sat_qor(id, "1", a.offset, a.cal, a.cal_ref, a.mode), SAT_CFG_BAD_INDEX) << id;
        EXPECT_EQ(update_mode_file_sat_qor(id, a.mode), SAT_CFG_BAD_INDEX) << id;
        EXPECT_EQ(update_file_sat_f_r(id, fune, rotomedia), SAT_CFG_BAD_INDEX) << id;
    }
    EXPECT_EQ(read_file(sat_table_path), table);
    EXPECT_EQ(read_file(sat_f_r_path), f_r);
}

TEST(SatTableUpdaters, FuneAndRotomediaRecord) {
    std::string before(221, '\0');
    for (int i = 0; i < 221; ++i) before[i] = static_cast<char>(i);
    fixture::write_file(sat_f_r_path, before);
    char fune[8][text_field_size], rotomedia[4][text_field_size];
    fill(fune, {1, 0, 56, 255, 0, 1, 255, 127});
    fill(rotomedia, {2, 0, 3, 4});
    ASSERT_EQ(update_file_sat_f_r("15", fune, rotomedia), 0);
    const std::string after = read_file(sat_f_r_path);
    ASSERT_EQ(after.size(), 221u);
    const unsigned char want[12] = {0x00, 0x01, 0xFF, 0x38, 0x01, 0x00, 0x7F, 0xFF, 0x00, 0x02, 0x04, 0x03};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<unsigned char>(after[180 + i]), want[i]) << i;
    EXPECT_EQ(after.substr(0, 180), before.substr(0, 180));
    EXPECT_EQ(after.substr(192), before.substr(192)) << "bytes 192 to 220 untouched";

    fixture::write_file(sat_f_r_path, before.substr(0, 220));
    EXPECT_EQ(update_file_sat_f_r("0", fune, rotomedia), SAT_CFG_MISSING);
    EXPECT_EQ(read_file(sat_f_r_path), before.substr(0, 220));
}

// --- '?' parsers ---------------------------------------------------------------

TEST(SatCfgParsers, FieldsShortListsAndOverlongFields) {
    struct { const char *line; std::vector<std::string> want; } cases[] = {
        {"1?2?3?4?5?6?7?8", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"1?2?3", {"1", "2", "3", "", "", "", "", ""}},
        {"", {"", "", "", "", "", "", "", ""}},
        {"12345?-12?7", {"123", "-12", "7", "", "", "", "", ""}},
        {"1??3?4?5?6?7?8?9?10", {"1", "", "3", "4", "5", "6", "7", "8"}},
        {"?", {"", "", "", "", "", "", "", ""}},
    };
    for (const auto &c : cases) {
        char modes[8][text_field_size] = {};
        EXPECT_EQ(decode_modes(c.line, modes), 0);
        EXPECT_EQ(std::vector<std::string>(modes, modes + 8), c.want) << c.line;
    }

    char labels[8][sat_label_size] = {};
    const std::string sixty(60, 'q');
    decode_labels(("T in?" + sixty + "?T out").c_str(), labels);
    EXPECT_EQ(labels_of(labels), (std::vector<std::string>{"T in", std::string(39, 'q'), "T out", "", "", "", "", ""}));
}

TEST(SatCfgParsers, RowsFillInOrder) {
    std::string line;
    for (int i = 0; i < 48; ++i) line += (i ? "?" : "") + std::to_string(i);
    char offset[3][16][text_field_size] = {};
    char cal[3][16][text_field_size] = {};
    decode_offset(line.c_str(), offset);
    decode_cal(line.c_str(), cal);
    EXPECT_STREQ(offset[0][0], "0");
    EXPECT_STREQ(offset[0][15], "15");
    EXPECT_STREQ(offset[1][0], "16");
    EXPECT_STREQ(offset[2][15], "47");
    EXPECT_STREQ(cal[2][15], "47");

    char details[17][text_field_size] = {};
    char cal_ref[6][text_field_size] = {};
    char rotomedia[4][text_field_size] = {};
    char fune[8][text_field_size] = {};
    decode_details(line.c_str(), details);
    decode_cal_ref(line.c_str(), cal_ref);
    decode_rotomedia(line.c_str(), rotomedia);
    decode_fune(line.c_str(), fune);
    EXPECT_STREQ(details[16], "16");
    EXPECT_STREQ(cal_ref[5], "5");
    EXPECT_STREQ(rotomedia[3], "3");
    EXPECT_STREQ(fune[7], "7");
}

}  // namespace
