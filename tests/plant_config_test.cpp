// The plant's generator of the collector's configuration: what it makes of
// the register map that linear.cgi -g exports, in both formats, and the
// maps it refuses, each with its file and line and without writing anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// As a function it calls build_dir() while a test runs, not during the initialisation of the
// constants below, which takes place before any test.
std::string tool() { return build_dir() + "/../host/plant-config"; }

// Must stay ahead of the paths built from it: constants of one source file are initialised in the
// order they are written, so a path defined earlier would join onto a string not yet built.
const std::string dir = "/var/www/plant";
const std::string table = dir + "/registertable.sic";
const std::string dictionary = dir + "/dictionary.sic";
const std::string conf = dir + "/collectd.conf";
const std::string manifest = dir + "/manifest";

// Replaces the whole file. The mode is binary, so the bytes land exactly as given, control
// characters included. A failed ASSERT here leaves this helper alone, not the test that called it;
// the test then goes on with whatever is on disk.
void write(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

const std::string rules = dir + "/rules.yml";

// Runs the generator once with the fixed paths above. Extra options go in ahead of the logger's
// name and port, and the two map files come last, as positional arguments. The caller judges the
// status, so the same helper serves maps that are accepted and maps that are refused.
command_result generate(const std::vector<std::string> &options = {}) {
    std::vector<std::string> argv{tool(), "--output", conf, "--manifest", manifest, "--data-dir", dir + "/csv",
                                  "--base-dir", dir};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const char *a : {"--logger", "logger07", "1502"}) argv.push_back(a);
    argv.push_back(table);
    argv.push_back(dictionary);
    return run_command(argv);
}

// The logger's register map as the plant's loggers write it: the enclosing
// items, with the plug-in's -g between them.
void export_map(const std::vector<std::string> &statements) {
    // Clearing the folder keeps the configuration and manifest of an earlier round from passing
    // for the output of this one.
    shell("mkdir -p " + dir + " && rm -f " + dir + "/*");
    std::vector<std::string> argv{build_dir() + "/../host/logger-files"};
    argv.insert(argv.end(), statements.begin(), statements.end());
    ASSERT_EQ(run_command(argv).status, 0);
    // The export appends to both files, so the enclosing lists have to be opened before the
    // plug-in runs and closed after it. Writing these headers also drops what an earlier export
    // left there.
    write("/var/www/registertable.sic", "<SI name = \"RegisterTable\" type = \"list\">\n"
                                        "   <SI name = \"Zones\" type = \"list\">\n");
    write("/var/www/dictionary.sic", "<SI name = \"DataDictionary\" type = \"list\">\n"
                                     "   <SI name = \"Sources\" type = \"list\">\n");
    ASSERT_EQ(run_plugin({"-g"}).status, 0);
    ASSERT_EQ(shell("printf '   </SI>\\n</SI>\\n' >> /var/www/registertable.sic && "
                    "printf '   </SI>\\n</SI>\\n' >> /var/www/dictionary.sic && "
                    "cp /var/www/registertable.sic /var/www/dictionary.sic " + dir),
              0);
}

// The data item block of one value, as the collector reads it.
std::string data_item(const std::string &name, int base, const char *type) {
    // The quoted name occurs twice, in the block's title behind the logger's name and alone as the
    // instance. The base is the address counted from 0, so callers pass the register number less
    // one.
    return "  <Data \"logger07/" + name + "\">\n    RegisterBase " + std::to_string(base) + "\n    RegisterType " +
           type + "\n    RegisterCmd ReadInput\n    Type gauge\n    Instance \"" + name + "\"\n  </Data>\n";
}

// Exports a real map in both formats and compares the generator's output with it. Channels 1, 2
// and 8 of slot A and channel 8 of slot C are in use, which are slot channels 0, 1, 7 and 23. That
// gives registers 7, 9, 21 and 53 in the float format, and 4, 5, 11 and 27 in the integer format.
TEST(PlantConfig, OneDataItemPerExportedChannelInTheExportsFormat) {
    struct format_case {
        const char *flag;
        const char *type;
        int first_register;  // of slot channel 0
        int per_channel;
    } cases[] = {{"1", "FloatLE", 7, 2}, {"0", "Int16", 4, 1}};
    for (const format_case &c : cases) {
        SCOPED_TRACE(c.type);
        export_map({"slot A present modes 1 1 0 0 0 0 0 1", "slot B absent", "slot C present modes 0 0 0 0 0 0 0 3",
                    std::string("float-flag ") + c.flag, "label A1 Pressure", "label A2 \"Tank's level <%>\"",
                    "label A8 Pressure"});
        const command_result r = generate();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "plant-config: 1 logger, 4 values\n");
        const std::string text = read_file(conf);
        // Here n counts channels across all slots from 0, so channel 8 of slot C is 23: 7 + 2 * 23
        // = 53 for floats, 4 + 23 = 27 for integers.
        auto reg = [&](int n) { return c.first_register + c.per_channel * n; };
        // Named by source and register, whatever the label says.
        auto name = [&](const char *source, int n) { return std::string(source) + ".reg" + std::to_string(reg(n)); };
        // The register in the name counts from 1 and the base from 0: the first float value is
        // SLOT_A.reg7 with RegisterBase 6. Two channels share the label Pressure, so names made
        // from labels would collide.
        EXPECT_NE(text.find(data_item(name("SLOT_A", 0), reg(0) - 1, c.type)), std::string::npos) << text;
        EXPECT_NE(text.find(data_item(name("SLOT_A", 1), reg(1) - 1, c.type)), std::string::npos) << text;
        EXPECT_NE(text.find(data_item("SLOT_A.reg" + std::to_string(reg(7)), reg(7) - 1, c.type)), std::string::npos);
        EXPECT_NE(text.find(data_item("SLOT_C.reg" + std::to_string(reg(23)), reg(23) - 1, c.type)),
                  std::string::npos);
        EXPECT_NE(text.find("  <Host \"logger07\">\n    Address \"127.0.0.1\"\n    Port \"1502\"\n"), std::string::npos);
        const std::string f = c.per_channel == 2 ? "REAL" : "INT";
        // The whole manifest is compared, so order and count matter as well as content. Its
        // tab-separated columns are logger, port, value name, register counted from 1, format and
        // label. The last row ends in a bare tab because channel 8 of slot C was given no label.
        EXPECT_EQ(read_file(manifest),
                  "logger07\t1502\t" + name("SLOT_A", 0) + "\t" + std::to_string(reg(0)) + "\t" + f + "\tPressure\n" +
                  "logger07\t1502\t" + name("SLOT_A", 1) + "\t" + std::to_string(reg(1)) + "\t" + f +
                  "\tTank's level <%>\n" +
                  "logger07\t1502\tSLOT_A.reg" + std::to_string(reg(7)) + "\t" + std::to_string(reg(7)) + "\t" + f +
                  "\tPressure\n" +
                  "logger07\t1502\tSLOT_C.reg" + std::to_string(reg(23)) + "\t" + std::to_string(reg(23)) + "\t" +
                  f + "\t\n");
        // Without the historian option neither the serving plug-in nor the rule file may appear.
        EXPECT_EQ(text.find("write_prometheus"), std::string::npos);
        EXPECT_FALSE(file_exists(rules));
    }
}

// For the historian: the collector serves its values on the address given,
// and the rule file attaches each label, whole, to the value's identity; a
// label's quotes, backslashes, control characters and bytes that are no
// UTF-8 cannot break the file.
TEST(PlantConfig, HistorianGetsEveryLabelWholeBesideTheStableName) {
    shell("mkdir -p " + dir + " && rm -f " + dir + "/*");
    // A hand-made table with one REAL zone, registers 1 to 10, holding just the range, the format
    // and the registers per value. It lets the test choose label bytes and a source name freely,
    // without going through the logger's own files.
    write(table, "<SI name = \"Zones\" type = \"list\">\n"
                 "   <SI name = \"Zone0\" type = \"list\">\n"
                 "      <SI name = \"Range_IDMin\" type = \"int\">'1'</SI>\n"
                 "      <SI name = \"Range_IDMax\" type = \"int\">'10'</SI>\n"
                 "      <SI name = \"Format\" type = \"string\">'REAL'</SI>\n"
                 "      <SI name = \"RegUsed\" type = \"int\">'2'</SI>\n"
                 "   </SI>\n"
                 "</SI>\n");
    // The source name has a space, which must come out as an underscore both in the value's name
    // and in the rule file's module: SAT 1 becomes SAT_1.
    std::string d = "<SI name = \"DD\" type = \"list\">'SAT 1'\n   <SI name = \"IDs\" type = \"list\">\n";
    // The second label holds quotes, a backslash, a control character, a valid two-byte character,
    // and then two bytes that form no UTF-8: 0xff, and a lead byte with nothing after it.
    const char *labels[] = {"Tank's level <%>", "say \"hi\" \\ \x01 caf\xc3\xa9 \xff\xc3"};
    int reg = 1;
    for (const char *label : labels) {
        d += std::string("      <SI name = \"ID\" type = \"list\">'") + label + "'\n"
             "         <SI name = \"Mapping\" type = \"list\">\n"
             "            <SI name = \"DataID\" type = \"list\">\n"
             "               <SI name = \"SVidx\" type = \"string\">'0.0.0." + std::to_string(reg) + "'</SI>\n"
             "            </SI>\n"
             "         </SI>\n"
             "      </SI>\n";
        // A REAL value fills two registers, so the next label sits at register 3; register 2 would
        // be the second word of the first value.
        reg += 2;
    }
    write(dictionary, d + "   </SI>\n</SI>\n");
    const command_result r = generate({"--historian", "10.26.1.2", "9103", rules});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(conf);
    EXPECT_NE(text.find("<Plugin write_prometheus>\n  Host \"10.26.1.2\"\n  Port \"9103\"\n</Plugin>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Instance \"SAT_1.reg3\""), std::string::npos) << text;
    const std::string y = read_file(rules);
    // Quotes and backslashes gain a backslash and the control character becomes a \x01 escape,
    // while the valid two-byte character passes unchanged. Both broken bytes turn into the
    // replacement character, one for one, so the expected text ends in two of them.
    const char *expected[] = {
        "          instance: \"logger07\"\n          module: \"SAT_1\"\n          register: \"1\"\n"
        "          label: \"Tank's level <%>\"\n",
        "          instance: \"logger07\"\n          module: \"SAT_1\"\n          register: \"3\"\n"
        "          label: \"say \\\"hi\\\" \\\\ \\x01 caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd\"\n",
    };
    for (const char *e : expected) EXPECT_NE(y.find(e), std::string::npos) << y;
}

// One REAL zone, registers 1 to last.
std::string real_zone(int last) {
    // The last register is inclusive. Cells start at 1, 3, 5 and so on, so an odd last value
    // leaves the final cell without its second word: real_zone(9) ends on the first half of cell
    // 9-10.
    return "<SI name = \"Zones\" type = \"list\">\n"
           "   <SI name = \"Zone0\" type = \"list\">\n"
           "      <SI name = \"Range_IDMin\" type = \"int\">'1'</SI>\n"
           "      <SI name = \"Range_IDMax\" type = \"int\">'" + std::to_string(last) + "'</SI>\n"
           "      <SI name = \"Format\" type = \"string\">'REAL'</SI>\n"
           "      <SI name = \"RegUsed\" type = \"int\">'2'</SI>\n"
           "   </SI>\n"
           "</SI>\n";
}

// A dictionary of one source with one entry per SVidx value.
std::string entries(const std::vector<std::string> &svidx) {
    std::string d = "<SI name = \"DD\" type = \"list\">'SLOT_A'<SI name = \"Description\" type = \"string\"/>\n"
                    "   <SI name = \"IDs\" type = \"list\">\n";
    for (const std::string &v : svidx)
        d += "      <SI name = \"ID\" type = \"list\">'P'<SI name = \"Description\" type = \"string\"/>\n"
             "         <SI name = \"Mapping\" type = \"list\">\n"
             "            <SI name = \"DataID\" type = \"list\">\n"
             "               <SI name = \"SVidx\" type = \"string\">'" + v + "'</SI>\n"
             "            </SI>\n"
             "         </SI>\n"
             "      </SI>\n";
    return d + "   </SI>\n</SI>\n";
}

// Feeds one damaged map after another to the generator and expects exit status 1, a single message
// and no output files.
TEST(PlantConfig, RefusesAMalformedMapNamingItsFileAndLine) {
    struct bad_map {
        const char *what;
        std::string table_text, dictionary_text;
        std::string message;  // after "plant-config: "
    };
    const std::string zones = real_zone(10);
    // Most rows change one thing in a good pair of files. In a zone of 1 to 10, register 11 is
    // outside and 8 is the second half of cell 7-8. A repeated register is reported at the second
    // SVidx, with the first entry's ID line as the earlier place. Cutting the last six characters
    // removes the outer closing tag and its newline, and the message points to where that list
    // opened. A bad format is reported at the line that opens the zone.
    const bad_map cases[] = {
        {"a register in no zone", zones, entries({"0.0.0.7", "0.0.0.11"}),
         dictionary + ", line 13: ID 'P': register 11 lies in no zone of the register table"},
        {"a float's second word", zones, entries({"0.0.0.8"}),
         dictionary + ", line 6: ID 'P': register 8 of a REAL zone is the second word of a cell, not a value's first"},
        {"a float running out of its zone", real_zone(9), entries({"0.0.0.9"}),
         dictionary + ", line 6: ID 'P': register 10, the float's second word, lies in no REAL zone"},
        {"no register number", zones, entries({"0.0.0.x7"}),
         dictionary + ", line 6: ID 'P': SVidx '0.0.0.x7' is not 0.0.0. and a register number"},
        {"a register named twice", zones, entries({"0.0.0.7", "0.0.0.7"}),
         dictionary + ", line 13: ID 'P': register 7 is already named at line 3"},
        {"an entry without its register", zones,
         "<SI name = \"DD\" type = \"list\">'SLOT_A'\n   <SI name = \"IDs\" type = \"list\">\n"
         "      <SI name = \"ID\" type = \"list\">'P'\n      </SI>\n   </SI>\n</SI>\n",
         dictionary + ", line 3: ID 'P': no Mapping/DataID/SVidx value"},
        {"a list never closed", zones, entries({"0.0.0.7"}).substr(0, entries({"0.0.0.7"}).size() - 6),
         dictionary + ", line 1: the list \"DD\" is never closed"},
        {"a value without its closing quote", zones,
         "<SI name = \"DD\" type = \"list\">'SLOT_A\n</SI>\n",
         dictionary + ", line 1: the value of \"DD\" does not end with a quote on its line"},
        {"a zone of no format", zones.substr(0, zones.find("'REAL'")) + "'BCD'" + zones.substr(zones.find("'REAL'") + 6),
         entries({"0.0.0.7"}), table + ", line 2: Zone0: Format 'BCD' is neither 'REAL' nor 'INT'"},
        {"no dictionary entry", zones, "", dictionary + ": no value is named (no ID entry in a list DD)"},
    };
    for (const bad_map &c : cases) {
        SCOPED_TRACE(c.what);
        // The output files must be gone before the run, or their absence afterwards would prove
        // nothing about this case.
        shell("mkdir -p " + dir + " && rm -f " + dir + "/*");
        write(table, c.table_text);
        write(dictionary, c.dictionary_text);
        const command_result r = generate();
        EXPECT_EQ(r.status, 1);
        // Comparing all of the error output also shows that the generator stops at one message
        // instead of listing further ones.
        EXPECT_EQ(r.err, "plant-config: " + c.message + "\n");
        EXPECT_FALSE(file_exists(conf));
        EXPECT_FALSE(file_exists(manifest));
    }
    // A map that cannot be read at all.
    shell("rm -f " + dictionary);
    // The table left by the last case is well formed, so the absent dictionary is the one thing to
    // complain about. The message carries the system's reason in place of a line.
    const command_result r = generate();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plant-config: " + dictionary + ": cannot be read: No such file or directory\n");
}

}  // namespace
