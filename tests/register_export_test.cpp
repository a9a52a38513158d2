// The register map export (-g): the zone builder on its own, then the whole
// command against fixture files, compared byte for byte with texts built
// here from the item lines the logger expects, and under a file-size limit.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fault_runs.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "commands/register_export.h"
#include "test_support.h"

namespace {

using namespace linear;
using faults::guard_seconds;
using faults::guarded;
using faults::run_guarded;
using faults::write_logger;

// The values serve as indexes into the two-element arrays of a scenario, integer first, so their
// order must match the order of those initialisers. The enum hides the global formatting helper of
// the same name inside this namespace, which is why the call near the end is written ::fmt.
enum fmt { INT, REAL };

const char *fmt_name(fmt f) { return f == INT ? "integer" : "float"; }

// Both register bounds count from 1 and are inclusive. The format decides just two lines, Format
// and RegUsed; the others are fixed text. Results are compared byte for byte, so spacing here is
// part of the expectation.
std::string zone_item(int n, int start, int end, fmt f) {
    return "      <SI name = \"Zone" + std::to_string(n) + "\" type = \"list\">\n"
           "         <SI name = \"Base\" type = \"int\">'0'</SI>\n"
           "         <SI name = \"Range_IDMin\" type = \"int\">'" + std::to_string(start) + "'</SI>\n"
           "         <SI name = \"Range_IDMax\" type = \"int\">'" + std::to_string(end) + "'</SI>\n" +
           (f == REAL ? "         <SI name = \"Format\" type = \"string\">'REAL'</SI>\n"
                      : "         <SI name = \"Format\" type = \"string\">'INT'</SI>\n") +
           (f == REAL ? "         <SI name = \"RegUsed\" type = \"int\">'2'</SI>\n"
                      : "         <SI name = \"RegUsed\" type = \"int\">'1'</SI>\n") +
           "         <SI name = \"Function\" type = \"string\">'ReadInputRegisters'</SI>\n"
           "         <SI name = \"SeveralDataByReg\" type = \"bool\">'false'</SI>\n"
           "         <SI name = \"Granularity\" type = \"int\">'0'</SI>\n"
           "         <SI name = \"RevertRegister\" type = \"bool\">'false'</SI>\n"
           "      </SI>\n";
}

// The label stands twice, as the entry's value and as its Script, and goes in without escaping.
// The register appears just once, behind the 0.0.0. prefix. The leading tabs on the first line,
// unlike the spaces below, belong to the expected bytes.
std::string id_entry(const std::string &label, int reg) {
    return "\t\t\t<SI name = \"ID\" type = \"list\">'" + label + "'<SI name = \"Description\" type = \"string\"/>\n"
           "                  <SI name = \"Mapping\" type = \"list\">\n"
           "                     <SI name = \"Script\" type = \"string\">'" + label + "'</SI>\n"
           "                     <SI name = \"DataID\" type = \"list\">\n"
           "                        <SI name = \"SVidx\" type = \"string\">'0.0.0." + std::to_string(reg) + "'</SI>\n"
           "                     </SI>\n"
           "                  </SI>\n"
           "               </SI>\n";
}

// Wraps all entries of one slot, so a slot in use gives one block however many channels it has.
// The tag closing the IDs list sits one column deeper than the tag that opens it; tidying that
// would break the comparison.
std::string block(const std::string &slot_name, const std::string &entries) {
    return "         <SI name = \"DD\" type = \"list\">'" + slot_name +
           "'<SI name = \"Description\" type = \"string\"/>\n"
           "            <SI name = \"DVMappingType\" type = \"string\">'Leaf'</SI>\n"
           "            <SI name = \"IDs\" type = \"list\">\n" +
           entries +
           "             </SI>\n"
           "            <SI name = \"DVs\" type = \"list\">\n"
           "               <SI name = \"DV\" type = \"list\">\n"
           "                  <SI name = \"Description\" type = \"string\"/>\n"
           "                  <SI name = \"Paths\" type = \"list\">\n"
           "                     <SI name = \"Script\" type = \"list\">\n"
           "                        <SI name = \"Path\" type = \"string\"/>\n"
           "                     </SI>\n"
           "                     <SI name = \"DataID\" type = \"list\">\n"
           "                        <SI name = \"Path\" type = \"string\"/>\n"
           "                     </SI>\n"
           "                  </SI>\n"
           "                  <SI name = \"Mapping\" type = \"list\">\n"
           "                     <SI name = \"Script\" type = \"float\"/>\n"
           "                     <SI name = \"DataID\" type = \"string\"/>\n"
           "                  </SI>\n"
           "               </SI>\n"
           "            </SI>\n"
           "         </SI>\n";
}

// The first figure is the number of zones, the second the register where the last active channel
// starts. With all 24 channels as floats that is 53, although the zone runs to 54; with no active
// channel it is 0, while the zone of leading registers still counts as 1. Lines end in CR LF.
std::string info(int zones, int last_register) {
    return std::to_string(zones) + "\r\n" + std::to_string(last_register) + "\r\n";
}

// SVidx register of slot channel index n: the cell of the integer format,
// the first of the two words of the float format.
int reg(int n, fmt f) { return f == INT ? n + 4 : 2 * n + 7; }

// Labels used by every black-box case: "Label <index>".
std::string label(int n) { return "Label " + std::to_string(n); }

// Covers all 24 channels, three slots of eight, whether in use or not, so a label's number equals
// its channel index and a shift by one shows up in the dictionary.
std::vector<std::string> all_labels() {
    std::vector<std::string> v;
    for (int i = 0; i < 24; ++i) v.push_back(label(i));
    return v;
}

// ID entries of slot channel indices first..last, labelled as all_labels().
std::string entries(int first, int last, fmt f) {
    // Both ends are included: entries(8, 15, INT) gives slot B's eight channels at registers 12 to
    // 19.
    std::string s;
    for (int n = first; n <= last; ++n) s += id_entry(label(n), reg(n, f));
    return s;
}

// Printed without a newline once the export has gone through all its steps. The exit status is 0
// even when a step fails, so this text is what the tests use to tell a finished export from one
// that stopped.
const char note[] = "Generating the file..";

// Float flag fixtures: "0" selects the integer format; a missing file or
// "1" the float format.
void select_format(fmt f, bool float_flag_file) {
    // The second argument matters for the float format alone; the integer format cannot be chosen
    // by leaving the file out.
    if (f == INT) {
        fixture::write_float_flag("0\n");
    } else if (float_flag_file) {
        fixture::write_float_flag("1\n");
    } else {
        std::remove(float_flag_path);
    }
}

// The register table and the dictionary are appended to, so a round that compares whole files has
// to start without them.
void remove_exports() {
    std::remove(register_table_path);
    std::remove(dictionary_path);
    std::remove(generating_info_path);
}

// Runs the zone builder on a list of active flags into a scratch file.
std::string zones_of(const std::vector<bool> &flags, fmt f, int *zone) {
    // Holds at most 512 channels; a longer list would write past the array. The copy is needed
    // because a vector<bool> packs its flags and has no bool array to hand over.
    bool active[512] = {};
    for (size_t i = 0; i < flags.size(); ++i) active[i] = flags[i];
    const char scratch[] = "/var/www/zones.scratch";
    // Without this the zones of the previous call would stand in front of the new ones.
    std::remove(scratch);
    append_file out(scratch);
    EXPECT_TRUE(out.is_open());
    // Checked with EXPECT because an ASSERT can't be used in a function that returns a value;
    // after a failure the helper still returns whatever the file holds.
    EXPECT_TRUE(write_zones(out, register_formats[f == INT ? integer_format : float_format], active,
                            static_cast<int>(flags.size()), zone));
    // Closed before reading back, so that the file is complete and an error on closing is noticed.
    EXPECT_TRUE(out.close());
    return read_file(scratch);
}

// Builds four stretches of flags in the order off, on, off, on. For example run_of(0, 122, 1, 2)
// gives 125 channels: 0 to 121 on, 122 off, 123 and 124 on.
std::vector<bool> run_of(int inactive_before, int active, int inactive_after = 0, int active_after = 0) {
    std::vector<bool> v(inactive_before, false);
    v.insert(v.end(), active, true);
    v.insert(v.end(), inactive_after, false);
    v.insert(v.end(), active_after, true);
    return v;
}

TEST(RegisterNumbering, FollowsTheExchangeImageInBothFormats) {
    const register_format &i = register_formats[integer_format];
    const register_format &r = register_formats[float_format];
    EXPECT_EQ(i.registers_per_channel, 1);
    EXPECT_EQ(r.registers_per_channel, 2);
    // These limits go with zones that fill up at 125 and 124 registers. An integer zone 1 to 124
    // has an end less start of 123 and still takes a channel, which makes it 1 to 125. A float
    // zone 1 to 122 has 121 and grows to 1 to 124, whose 123 is above its limit.
    EXPECT_EQ(i.max_growing_span, 123);
    EXPECT_EQ(r.max_growing_span, 122);
    EXPECT_EQ(leading_end(i), 3);
    EXPECT_EQ(leading_end(r), 6);
    // The first and last channel of slot A, the first of slot B and the last of slot C, so a
    // numbering that restarted or skipped at a slot boundary would show.
    for (int n : {0, 7, 8, 23}) {
        EXPECT_EQ(first_register(i, n), n + 4) << n;
        EXPECT_EQ(last_register(i, n), n + 4) << n;
        EXPECT_EQ(first_register(r, n), 2 * n + 7) << n;
        EXPECT_EQ(last_register(r, n), 2 * n + 8) << n;
    }
    // Comparing addresses shows that the format returned is the table's own element. A negative
    // flag counts as float, like 1.
    EXPECT_EQ(&export_format(0), &i);
    EXPECT_EQ(&export_format(1), &r);
    EXPECT_EQ(&export_format(-3), &r);
}

// With more channels than the slots hold, a zone stops growing at 125
// registers (integer) or 124 (float) and the next channel opens a new zone
// at its own registers.
TEST(ZoneBuilder, FullZoneTakesNoFurtherChannel) {
    // A channel's register depends on its index alone, so splitting a zone must not shift any
    // number: channel 122 stays at 126 whether it continues a zone or opens one. The last row
    // fills two zones, 1 to 125 and 126 to 250, and leaves three channels for a third.
    struct {
        fmt f;
        std::vector<bool> flags;
        std::string want;
        int last_zone;
    } cases[] = {
        // Zone 0 from register 1: 3 leading registers + channels 0..121.
        {INT, run_of(0, 130), zone_item(0, 1, 125, INT) + zone_item(1, 126, 133, INT), 1},
        // Zone 0 from register 1: 6 leading registers + channels 0..58.
        {REAL, run_of(0, 70), zone_item(0, 1, 124, REAL) + zone_item(1, 125, 146, REAL), 1},
        // A zone opened by a channel: channel 1 at register 5 grows to 129.
        {INT, run_of(1, 200),
         zone_item(0, 1, 3, INT) + zone_item(1, 5, 129, INT) + zone_item(2, 130, 204, INT), 2},
        // Channel 1 at registers 9-10 grows to 132; 124 registers.
        {REAL, run_of(1, 100),
         zone_item(0, 1, 6, REAL) + zone_item(1, 9, 132, REAL) + zone_item(2, 133, 208, REAL), 2},
        // Two full zones in a row.
        {INT, run_of(0, 250),
         zone_item(0, 1, 125, INT) + zone_item(1, 126, 250, INT) + zone_item(2, 251, 253, INT), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(fmt_name(c.f)) + ", " + std::to_string(c.flags.size()) + " channels");
        // Starts at a value that is no zone number, so a builder that left it alone would fail.
        // What comes back is the index of the last zone, one less than the zone count in the info
        // file.
        int zone = -1;
        EXPECT_EQ(zones_of(c.flags, c.f, &zone), c.want);
        EXPECT_EQ(zone, c.last_zone);
    }
}

// A full zone that an inactive channel has already written is not written a
// second time when the next active channel comes.
TEST(ZoneBuilder, FullZoneEndedByInactiveChannelIsWrittenOnce) {
    int zone = -1;
    // Channels 0 to 121 fill the zone up to register 125. Channel 122, register 126, is off and
    // belongs to no zone, so the next one opens at 127 with channel 123.
    EXPECT_EQ(zones_of(run_of(0, 122, 1, 2), INT, &zone), zone_item(0, 1, 125, INT) + zone_item(1, 127, 128, INT));
    EXPECT_EQ(zone, 1);
    // The float counterpart: channels 0 to 58 reach register 124, channel 59 with 125-126 is off,
    // and channels 60 and 61 fill 127 to 130.
    EXPECT_EQ(zones_of(run_of(0, 59, 1, 2), REAL, &zone),
              zone_item(0, 1, 124, REAL) + zone_item(1, 127, 130, REAL));
    EXPECT_EQ(zone, 1);
}

TEST(ZoneBuilder, ReportsAFailedWrite) {
    // A file on a full file system.
    ASSERT_EQ(shell("mkdir -p /var/www/full && mount -t tmpfs -o size=4k tmpfs /var/www/full && "
                    "{ dd if=/dev/zero of=/var/www/full/filler bs=1k 2>/dev/null || true; }"),
              0);
    append_file full("/var/www/full/zones");
    // Opening still works on the full file system, because an empty file needs no data page; the
    // first write is what fails.
    ASSERT_TRUE(full.is_open());
    // No channel is active, yet the zone of leading registers is due all the same, so there is one
    // item to write and to fail on.
    bool active[24] = {};
    int zone = -1;
    EXPECT_FALSE(write_zones(full, register_formats[integer_format], active, 24, &zone));
    EXPECT_EQ(read_file("/var/www/full/zones"), "") << "the failed item is cut off";
}

// The edge cases of the export, each in both formats: which slot settings
// give which zones, which dictionary blocks and which figures.
struct scenario {
    const char *name;
    fixture::slot_settings settings;
    // False stands for no settings file at all, which is a different input from a file that lists
    // no slot as present.
    bool settings_file;
    // This array and the two below are indexed by the format, integer first.
    std::string zones[2];
    std::string dictionary[2];
    std::string info[2];
};

// Marks the given slots as present and puts all eight of their channels in mode 1. Slots not named
// stay absent.
fixture::slot_settings slots(std::initializer_list<int> present) {
    fixture::slot_settings s;
    for (int m : present) s.slot(m).all_modes(m, 1);
    return s;
}

std::vector<scenario> scenarios() {
    std::vector<scenario> v;
    // Even with nothing configured the leading registers are exported, 1 to 3 or 1 to 6, so there
    // is one zone, while the dictionary gains nothing and the last register is 0.
    v.push_back({"no slot settings file", {}, false,
                 {zone_item(0, 1, 3, INT), zone_item(0, 1, 6, REAL)},
                 {"", ""},
                 {info(1, 0), info(1, 0)}});
    // Absent slots whose channels list operating modes export nothing.
    fixture::slot_settings absent;
    // The modes are set without calling slot(), so the channels look used while their slots are
    // absent. Presence has to win over the modes.
    absent.all_modes(0, 1).all_modes(1, 2).all_modes(2, 3);
    v.push_back({"no slot present", absent, true,
                 {zone_item(0, 1, 3, INT), zone_item(0, 1, 6, REAL)},
                 {"", ""},
                 {info(1, 0), info(1, 0)}});
    // The active channels follow directly on the leading registers, so everything joins into one
    // zone: 3 + 24 = 27 registers, or 6 + 48 = 54. The info file gives 53 for floats, the first
    // word of the last value.
    v.push_back({"all 24 active", slots({0, 1, 2}), true,
                 {zone_item(0, 1, 27, INT), zone_item(0, 1, 54, REAL)},
                 {block("SLOT_A", entries(0, 7, INT)) + block("SLOT_B", entries(8, 15, INT)) +
                      block("SLOT_C", entries(16, 23, INT)),
                  block("SLOT_A", entries(0, 7, REAL)) + block("SLOT_B", entries(8, 15, REAL)) +
                      block("SLOT_C", entries(16, 23, REAL))},
                 {info(1, 27), info(1, 53)}});
    fixture::slot_settings a1_off = slots({0, 1, 2});
    // Switching off the very first channel parts the leading registers from the rest. Register 4,
    // or 7-8 as a float, lies in no zone, and the second zone opens with channel 1 at 5 or 9.
    a1_off.mode[0][0] = 0;
    v.push_back({"channel 1 of slot A inactive", a1_off, true,
                 {zone_item(0, 1, 3, INT) + zone_item(1, 5, 27, INT),
                  zone_item(0, 1, 6, REAL) + zone_item(1, 9, 54, REAL)},
                 {block("SLOT_A", entries(1, 7, INT)) + block("SLOT_B", entries(8, 15, INT)) +
                      block("SLOT_C", entries(16, 23, INT)),
                  block("SLOT_A", entries(1, 7, REAL)) + block("SLOT_B", entries(8, 15, REAL)) +
                      block("SLOT_C", entries(16, 23, REAL))},
                 {info(2, 27), info(2, 53)}});
    fixture::slot_settings a14_c = slots({0, 2});
    // Channels 0 to 3 extend the leading zone to 7, or to 14 as floats. The gap then runs over the
    // rest of slot A and all of slot B, until channel 16 opens a zone at 20 or 39.
    for (int n = 4; n < 8; ++n) a14_c.mode[0][n] = 0;
    a14_c.all_modes(1, 1);  // modes listed for absent slot B do not count
    v.push_back({"A 1-4 active, B absent, C all active", a14_c, true,
                 {zone_item(0, 1, 7, INT) + zone_item(1, 20, 27, INT),
                  zone_item(0, 1, 14, REAL) + zone_item(1, 39, 54, REAL)},
                 {block("SLOT_A", entries(0, 3, INT)) + block("SLOT_C", entries(16, 23, INT)),
                  block("SLOT_A", entries(0, 3, REAL)) + block("SLOT_C", entries(16, 23, REAL))},
                 {info(2, 27), info(2, 53)}});
    fixture::slot_settings a1_c8;
    // Both slots are present but just one channel of each is given a mode. The lone last channel
    // makes the smallest possible zone, 27 to 27, or 53 to 54 for a float.
    a1_c8.slot(0).slot(2);
    a1_c8.mode[0][0] = 1;
    a1_c8.mode[2][7] = 4;
    v.push_back({"A ch1 and C ch8 active, B absent", a1_c8, true,
                 {zone_item(0, 1, 4, INT) + zone_item(1, 27, 27, INT),
                  zone_item(0, 1, 8, REAL) + zone_item(1, 53, 54, REAL)},
                 {block("SLOT_A", id_entry(label(0), 4)) + block("SLOT_C", id_entry(label(23), 27)),
                  block("SLOT_A", id_entry(label(0), 7)) + block("SLOT_C", id_entry(label(23), 53))},
                 {info(2, 27), info(2, 53)}});
    // A present slot with no channel in use gets no block; mode 7 is in use.
    fixture::slot_settings idle_a;
    idle_a.slot(0).slot(1);
    // Channel 3 of slot B is slot channel 10, so it has register 14, or 27-28 as a float.
    idle_a.mode[1][2] = 7;
    v.push_back({"slot A present and idle, B ch3 in mode 7", idle_a, true,
                 {zone_item(0, 1, 3, INT) + zone_item(1, 14, 14, INT),
                  zone_item(0, 1, 6, REAL) + zone_item(1, 27, 28, REAL)},
                 {block("SLOT_B", id_entry(label(10), 14)), block("SLOT_B", id_entry(label(10), 27))},
                 {info(2, 14), info(2, 27)}});
    return v;
}

void write_scenario(const scenario &s) {
    if (s.settings_file) {
        fixture::write_slot_settings(s.settings);
    } else {
        // Removed explicitly because the scenarios run one after another in one test, and the
        // settings of the one before would otherwise still apply.
        std::remove(slot_settings_path);
    }
    fixture::write_labels(all_labels());
}

// Runs the export once and compares all three files and both output streams. It expects no earlier
// exports on disk, so callers run remove_exports first.
void expect_export(const scenario &s, fmt f) {
    const command_result r = run_plugin({"-g"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, note);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(register_table_path), s.zones[f]);
    EXPECT_EQ(read_file(dictionary_path), s.dictionary[f]);
    EXPECT_EQ(read_file(generating_info_path), s.info[f]);
}

TEST(RegisterExport, EveryScenarioInTheIntegerFormatGivesItsExactFiles) {
    // 65536 keeps low 16 bits of 0 in float_enabled: the integer format.
    for (const char *flag : {"0\n", "65536"}) {
        for (const scenario &s : scenarios()) {
            SCOPED_TRACE(std::string(s.name) + ", float flag " + flag);
            // Has to come before each run: the scenarios share the files, and two appended exports
            // would match no expected text.
            remove_exports();
            write_scenario(s);
            fixture::write_float_flag(flag);
            expect_export(s, INT);
        }
    }
}

TEST(RegisterExport, EveryScenarioInTheFloatFormatGivesItsExactFiles) {
    // A flag of 1 and no flag file at all must give the same files, so every scenario runs both
    // ways.
    for (bool flag_file : {false, true}) {
        for (const scenario &s : scenarios()) {
            SCOPED_TRACE(std::string(s.name) + (flag_file ? ", float flag 1" : ", no float flag file"));
            remove_exports();
            write_scenario(s);
            select_format(REAL, flag_file);
            expect_export(s, REAL);
        }
    }
}

TEST(RegisterExport, SecondRunAppendsAgainAndReplacesTheInfoFile) {
    fixture::write_float_flag("0");
    fixture::write_labels(all_labels());
    fixture::write_slot_settings(slots({0, 1, 2}));
    const std::string zones = zone_item(0, 1, 27, INT);
    const std::string dict = block("SLOT_A", entries(0, 7, INT)) + block("SLOT_B", entries(8, 15, INT)) +
                             block("SLOT_C", entries(16, 23, INT));
    // Two runs with unchanged settings: the table and the dictionary hold everything twice, while
    // the info file holds the figures of a single run.
    ASSERT_EQ(run_plugin({"-g"}).out, note);
    ASSERT_EQ(run_plugin({"-g"}).out, note);
    EXPECT_EQ(read_file(register_table_path), zones + zones);
    EXPECT_EQ(read_file(dictionary_path), dict + dict);
    EXPECT_EQ(read_file(generating_info_path), info(1, 27));

    // Slot A channel 1 alone: the figures shrink to 1 and 4.
    fixture::slot_settings a1;
    // The new info text is one byte shorter than the old, 4 in place of 27, so an overwrite that
    // did not cut the file would leave a stray byte at the end.
    a1.slot(0).mode[0][0] = 2;
    fixture::write_slot_settings(a1);
    ASSERT_EQ(run_plugin({"-g"}).out, note);
    EXPECT_EQ(read_file(register_table_path), zones + zones + zone_item(0, 1, 4, INT));
    EXPECT_EQ(read_file(dictionary_path), dict + dict + block("SLOT_A", id_entry(label(0), 4)));
    EXPECT_EQ(read_file(generating_info_path), "1\r\n4\r\n");
}

TEST(RegisterExport, AppendsAfterWhatTheLoggerWrote) {
    fixture::write_file(register_table_path, "<SI name = \"Zones\" type = \"list\">\n");
    fixture::write_file(dictionary_path, "<SI name = \"DDs\" type = \"list\">\n");
    // Longer than the figures that replace it, so a remainder of the old text would be noticed.
    fixture::write_file(generating_info_path, "12345\r\n67890\r\n");
    fixture::write_float_flag("0");
    ASSERT_EQ(run_plugin({"-g"}).out, note);
    // With no active channel the table gains just the zone of leading registers, and the
    // dictionary stays exactly as the logger left it.
    EXPECT_EQ(read_file(register_table_path), "<SI name = \"Zones\" type = \"list\">\n" + zone_item(0, 1, 3, INT));
    EXPECT_EQ(read_file(dictionary_path), "<SI name = \"DDs\" type = \"list\">\n");
    EXPECT_EQ(read_file(generating_info_path), info(1, 0));
}

TEST(RegisterExport, LabelsAreWrittenUnchanged) {
    // Holds the apostrophe that also delimits values, markup characters, printf conversions, and a
    // backslash followed by the letter n. None of them may be escaped or interpreted; a label used
    // as a format string would change the text.
    const std::string quote = "O'Brien's <flow> & \"50%\" %s %d \\n";
    const std::string longest(255, 'x');
    std::vector<std::string> labels = all_labels();
    labels[0] = quote;
    labels[1] = longest;
    // An empty label still gets its entry, with empty quotes, so the register stays listed.
    labels[2] = "";
    fixture::write_labels(labels);
    fixture::slot_settings a;
    a.slot(0).mode[0][0] = 1;
    a.mode[0][1] = 1;
    a.mode[0][2] = 1;
    fixture::write_slot_settings(a);
    for (fmt f : {INT, REAL}) {
        SCOPED_TRACE(fmt_name(f));
        remove_exports();
        select_format(f, true);
        ASSERT_EQ(run_plugin({"-g"}).out, note);
        EXPECT_EQ(read_file(dictionary_path),
                  block("SLOT_A", id_entry(quote, reg(0, f)) + id_entry(longest, reg(1, f)) + id_entry("", reg(2, f))));
    }
}

// The info file keeps its owner, group and mode, whoever exports: root, or
// the web user (uid and gid 33, no other groups), whose files may sit in
// root's folders, where the file is written in place.
TEST(RegisterExport, InfoFileKeepsItsOwnerGroupAndMode) {
    fixture::write_float_flag("0");
    fixture::write_labels(all_labels());
    fixture::write_slot_settings(slots({0, 1, 2}));
    const struct {
        const char *what;
        bool web_user;
        const char *folder_owner;
    } cases[] = {{"root", false, "0:0"}, {"web user, root's folder", true, "0:0"},
                 {"web user, its own folder", true, "33:33"}};
    const std::string info_folder = "/var/www/drivers/cfg";
    // Asked once before the loop. The rows of the web user are passed over where it can't reach
    // the plug-in, and the skip is declared after the loop, because GTEST_SKIP returns from the
    // test and would otherwise drop root's row too.
    const bool web_user_reaches = web_user_reaches_the_plugin();
    for (const auto &c : cases) {
        if (c.web_user && !web_user_reaches) continue;
        SCOPED_TRACE(c.what);
        // Emptied for every row, since the export appends and the table is compared as a whole
        // below.
        fixture::write_file(register_table_path, "");
        fixture::write_file(dictionary_path, "");
        fixture::write_file(generating_info_path, "9\r\n99\r\n");
        // The files go to user 33 so that the web user can write to them. The owner of the folder
        // is what varies, as it decides whether that user may create a file next to the old one.
        ASSERT_EQ(shell(std::string("chown 33:33 ") + register_table_path + " " + dictionary_path + " " +
                        generating_info_path + " && chmod 0640 " + generating_info_path + " && chown " +
                        c.folder_owner + " " + info_folder),
                  0);
        // Kept for its inode number, which shows later whether the file was written in place or
        // replaced.
        struct stat before;
        ASSERT_EQ(stat(generating_info_path, &before), 0);
        std::vector<std::string> argv;
        // The web user's rows put a command prefix in front of the plug-in; root's row starts it
        // directly.
        if (c.web_user) argv = as_web_user;
        argv.insert(argv.end(), {plugin_executable_path, "-g"});
        const command_result r = run_command(argv);
        EXPECT_EQ(r.out, note);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(register_table_path), zone_item(0, 1, 27, INT));
        EXPECT_EQ(read_file(generating_info_path), info(1, 27));
        struct stat after;
        ASSERT_EQ(stat(generating_info_path, &after), 0);
        EXPECT_EQ(after.st_uid, 33u);
        EXPECT_EQ(after.st_gid, 33u);
        // The mask removes the file type bits, leaving the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        // The inode stays the same just for the web user in root's folder, where no new file can
        // be created. In the other two rows the file is a new one, so the owner, group and mode
        // checked above had to be carried over to it.
        EXPECT_EQ(after.st_ino == before.st_ino, c.web_user && c.folder_owner[0] == '0') << "in place or replaced";
    }
    if (!web_user_reaches)
        GTEST_SKIP() << "the web user (uid 33) cannot reach /var/www/plug-in/ai/linear.cgi here (a folder above it "
                        "is closed to it): only the rows of root were run";
}

TEST(RegisterExport, MissingInfoFolderSkipsOnlyTheNote) {
    // The info file is the last step, so the table and the dictionary are already complete when it
    // fails. The note is then not printed, the status remains 0, and the folder is not created
    // again.
    ASSERT_EQ(shell("rm -r /var/www/drivers"), 0);
    fixture::write_float_flag("0");
    fixture::write_labels(all_labels());
    fixture::write_slot_settings(slots({0}));
    const command_result r = run_plugin({"-g"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(register_table_path), zone_item(0, 1, 11, INT));
    EXPECT_EQ(read_file(dictionary_path), block("SLOT_A", entries(0, 7, INT)));
    EXPECT_FALSE(file_exists("/var/www/drivers"));
}

// Files that cannot be opened: the export stops at the first step that
// fails; the steps before it stay, the later ones leave their files alone.
TEST(RegisterExport, UnopenableFilesStopTheExportAtThatStep) {
    const std::string old_dictionary = "logger's dictionary\n";
    const std::string old_info = "9\r\n99\r\n";
    const std::string zones = zone_item(0, 1, 11, INT);
    const std::string dict = block("SLOT_A", entries(0, 7, INT));
    // Each row turns one of the three paths into a folder. The text given as empty in the first
    // two rows belongs to that folder and is not compared. The files are handled in the order
    // table, dictionary, info, so the third row expects the first two to be complete.
    struct {
        const char *name;
        const char *directory;  // path made a folder so that it cannot be opened
        std::string zones, dictionary;
    } cases[] = {
        {"register table", register_table_path, "", old_dictionary},
        {"dictionary", dictionary_path, zones, ""},
        {"generating info file", generating_info_path, zones, old_dictionary + dict},
    };
    fixture::write_float_flag("0");
    fixture::write_labels(all_labels());
    fixture::write_slot_settings(slots({0}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the folder that the previous row put in place of a file.
        ASSERT_EQ(shell("rm -rf /var/www/*.sic /var/www/drivers/cfg/*"), 0);
        // The row holds the path constant itself, so comparing pointers is enough to tell which
        // path it is. The old contents let the checks tell an untouched file from one appended to.
        if (c.directory != dictionary_path) fixture::write_file(dictionary_path, old_dictionary);
        if (c.directory != generating_info_path) fixture::write_file(generating_info_path, old_info);
        ASSERT_EQ(shell(std::string("mkdir ") + c.directory), 0);
        // The status and the error output give no hint of the failed step; the absent note and the
        // state of the files do.
        const command_result r = run_plugin({"-g"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        if (c.directory != register_table_path) {
            EXPECT_EQ(read_file(register_table_path), c.zones);
        }
        if (c.directory != dictionary_path) {
            EXPECT_EQ(read_file(dictionary_path), c.dictionary);
        }
        if (c.directory != generating_info_path) {
            // Old figures survive when an earlier step fails, so the info file does not describe
            // an export that was not finished.
            EXPECT_EQ(read_file(generating_info_path), old_info);
        }
    }
}

TEST(RegisterExport, ReadOnlyFolderChangesNothing) {
    fixture::write_float_flag("1");
    fixture::write_slot_settings(slots({0, 1, 2}));
    fixture::write_file(generating_info_path, "9\r\n99\r\n");
    // A read-only mount stops root too, which permission bits would not. It needs /var/www to be a
    // mount point, and everything the test prepares must be written before it.
    ASSERT_EQ(shell("mount -o remount,ro /var/www"), 0);
    const command_result r = run_plugin({"-g"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(register_table_path));
    EXPECT_FALSE(file_exists(dictionary_path));
    EXPECT_EQ(read_file(generating_info_path), "9\r\n99\r\n");
}

// A file system that fills up in the middle of an item: the item is cut off
// again, so the file ends with the last whole item, and the export stops.
TEST(RegisterExport, FullFileSystemLeavesNoPartOfAnItem) {
    // The plug-in runs from outside the small file system mounted below.
    ASSERT_EQ(shell("cp /var/www/plug-in/ai/linear.cgi /home/qor/linear.cgi"), 0);
    // Written once, ahead of the mounts. The dictionary row expects all 24 channels, so these
    // inputs have to stay readable while /var/www is covered.
    fixture::write_float_flag("0");
    fixture::write_labels(all_labels());
    fixture::write_slot_settings(slots({0, 1, 2}));
    // tmpfs counts whole 4 KiB pages: each file below takes one, and the
    // 4000-byte file leaves 96 bytes of its page free.
    const std::string almost_a_page(4000, 'x');
    const std::string old_info = "9\r\n99\r\n";
    // With 8k the info file and the prefilled table use both pages, so the first zone item does
    // not fit into the 96 bytes left. With 12k there is a third page for the register table, and
    // the first dictionary block is what runs out of space.
    struct {
        const char *name;
        const char *size;
        const char *prefilled;
        std::string zones, dictionary;
    } cases[] = {
        {"register table", "8k", register_table_path, almost_a_page, ""},
        {"dictionary", "12k", dictionary_path, zone_item(0, 1, 27, INT), almost_a_page},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fresh file system is empty, so the info folder has to be made again for every row.
        ASSERT_EQ(shell(std::string("mount -t tmpfs -o size=") + c.size +
                        " tmpfs /var/www && mkdir -p /var/www/drivers/cfg"),
                  0);
        fixture::write_file(generating_info_path, old_info);
        fixture::write_file(c.prefilled, almost_a_page);
        const command_result r = run_command({"/home/qor/linear.cgi", "-g"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(register_table_path), c.zones);
        if (c.prefilled == dictionary_path) {
            EXPECT_EQ(read_file(dictionary_path), c.dictionary);
        } else {
            // The export stopped at the register table, so it did not get as far as creating the
            // dictionary.
            EXPECT_FALSE(file_exists(dictionary_path));
        }
        EXPECT_EQ(read_file(generating_info_path), old_info);
        // Takes the files of this row away and lets the next one mount its own size.
        ASSERT_EQ(shell("umount /var/www"), 0);
    }
}

// --- Register map export under a file-size limit -------------------------

// The texts a file may hold after an export that stopped between items:
// before, followed by the first j items of the whole append, for every j.
std::vector<std::string> whole_item_states(const std::string &before, const std::string &appended,
                                           const std::string &opening) {
    // Goes through the appended text line by line. A line that starts with the opening, after any
    // blanks, begins an item, and the text up to that line is one permitted state. Two items give
    // three states: before alone, before with the first item, and before with both. An empty
    // append gives before alone.
    std::vector<std::string> states;
    size_t line = 0;
    while (line < appended.size()) {
        const size_t first = appended.find_first_not_of(" \t", line);
        // The opening must match the first line of an item and none inside it. For the dictionary
        // this makes a slot's whole block the unit, not a single ID entry.
        if (first != std::string::npos && appended.compare(first, opening.size(), opening) == 0)
            states.push_back(before + appended.substr(0, line));
        const size_t end = appended.find('\n', line);
        // A last line without a newline ends the loop in place of wrapping round to the start.
        line = end == std::string::npos ? appended.size() : end + 1;
    }
    states.push_back(before + appended);
    return states;
}

bool one_of(const std::string &s, const std::vector<std::string> &states) {
    for (const auto &t : states)
        if (s == t) return true;
    return false;
}

// With a 4 KiB limit on file size the export's write that crosses it fails;
// the export is not killed for it and leaves both files with whole items
// only (as they were, or with whole items appended).
TEST(RegisterExport, FileSizeLimitLeavesOnlyWholeItems) {
    constexpr int limit = 4096;
    const std::string filler_line = "<!-- an earlier driver's item -->\n";
    auto filler = [&](size_t size) {
        // Fills up with whole lines, then pads with dashes so the size comes out exact. The loop
        // stops while at least one byte is left for the final newline. For 4000, 117 lines of 34
        // bytes make 3978, and 21 dashes and a newline add the other 22.
        std::string s;
        while (s.size() + filler_line.size() < size) s += filler_line;
        return s + std::string(size - s.size() - 1, '-') + "\n";
    };
    const struct {
        const char *what;
        std::string table, dictionary;
    } cases[] = {{"register table near the limit", filler(4000), "x\n"},
                 {"dictionary near the limit", "x\n", filler(4000)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Used twice per case, so that the measuring run and the limited run start from the same
        // files.
        auto prepare = [&] {
            write_logger();
            fixture::write_file(register_table_path, c.table);
            fixture::write_file(dictionary_path, c.dictionary);
        };
        prepare();
        // A first run without the limit shows what the export appends in full; the permitted
        // states are cut from that text.
        ASSERT_EQ(run_guarded({"-g"}).status, 0);
        const std::string table_items = read_file(register_table_path).substr(c.table.size());
        const std::string dictionary_items = read_file(dictionary_path).substr(c.dictionary.size());
        // The whole export would cross the limit in one of the files.
        ASSERT_TRUE(c.table.size() + table_items.size() > limit ||
                    c.dictionary.size() + dictionary_items.size() > limit);

        // Puts the short files back, since the first run has already appended to them.
        prepare();
        // The limit is set by prlimit for the plug-in's process, so the test's own writes are not
        // affected. By default a write beyond the limit raises SIGXFSZ, which ends the process;
        // the export has to survive it and see a failed write instead.
        const command_result r = run_command(
            guarded(guard_seconds, {"prlimit", ::fmt("--fsize=%d", limit), "--", plugin_executable_path, "-g"}));
        EXPECT_NE(r.status, 128 + SIGXFSZ) << "the export was killed by SIGXFSZ";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string table = read_file(register_table_path);
        const std::string dictionary = read_file(dictionary_path);
        // Any number of whole items is accepted, none included, because the test fixes where an
        // item may end, not how many fit below the limit.
        EXPECT_TRUE(one_of(table, whole_item_states(c.table, table_items, "<SI name = \"Zone")))
            << "register table of " << table.size() << " bytes ends in half an item";
        EXPECT_TRUE(one_of(dictionary, whole_item_states(c.dictionary, dictionary_items, "<SI name = \"DD\"")))
            << "dictionary of " << dictionary.size() << " bytes ends in half an item";
    }
}

}  // namespace
