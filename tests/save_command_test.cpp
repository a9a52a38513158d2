// The save command, run as the web interface runs it: the settings file's
// exact bytes, the selection files, which processes it stops, and what a
// failed save leaves behind. Each test runs in its own sandbox, so the
// processes it starts and kills are private to it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "logger_fixture.h"
#include "files/paths.h"
#include "settings/save_arguments.h"
#include "test_support.h"
#include "float_bits.h"

namespace {

using namespace linear;

const std::string success_text = save_success_text;
const std::string error_text = save_error_text;
const std::string own_name = "linear.cgi\n";
const std::string boot_script = "#!/bin/bash\n/var/www/plug-in/ai/linear.cgi -r &\n";

using form = fixture::save_values;

form example_form() {
    form f;
    f.range(0, 0, "4.0").range(0, 1, "20.0").range(0, 2, "0").range(0, 3, "100").enable(0, "1");
    return f;
}

// The settings file of the example, in literal numbers, which pin the
// format: 2584 bytes, 40 80 00 00, 41 A0 00 00, 00 00 00 00, 42 C8 00 00,
// and 01 at offset 2432; all else zero. Every other test takes the layout
// from settings/save_arguments.h and settings/settings_file.h.
std::string example_image() {
    std::string b(2584, '\0');
    const char head[] = "\x40\x80\x00\x00\x41\xA0\x00\x00\x00\x00\x00\x00\x42\xC8\x00\x00";
    b.replace(0, 16, head, 16);
    b[2432] = 1;
    return b;
}

uint32_t be32(const std::string &b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void write_text(const std::string &path, const std::string &text) { fixture::write_file(path, text); }

// Every test starts from a writable /var/www without settings or selection
// files, also when the tests of this file share one sandbox.
void reset_www() {
    shell("umount /var/www/plug-in/cfg 2>/dev/null; umount /var/www/plug-in/cfg 2>/dev/null; "
          "mount -o remount,bind,rw /var/www 2>/dev/null; mkdir -p /var/www/plug-in/cfg && rm -f /var/www/plug-in/cfg/* "
          "/var/www/ai-plugin /var/www/ai-plugin.sh /var/www/owned /var/www/old.cfg; "
          "chown 0:0 /var/www /var/www/plug-in/cfg; chmod 0755 /var/www /var/www/plug-in/cfg");
}

class SaveCommand : public ::testing::Test {
protected:
    void SetUp() override { reset_www(); }
};

// The example's settings file, linear.cgi as the active plug-in and the
// boot script, executable.
void expect_example_saved_and_selected() {
    EXPECT_EQ(read_file(settings_file_path), example_image());
    EXPECT_EQ(read_file(ai_plugin_path), own_name);
    EXPECT_EQ(read_file(ai_plugin_script_path), boot_script);
    struct stat st;
    ASSERT_EQ(stat(ai_plugin_script_path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// The format's numbers, the one place the tests spell them: the page, the
// files stored on loggers and the web host's limits depend on them, so a
// change of layout must change them here, knowingly.
TEST(SaveFormat, LayoutNumbersArePinned) {
    EXPECT_EQ(save_value_count, 760);
    EXPECT_EQ(range_value_index(1, in_max_field), 5);
    EXPECT_EQ(range_value_index(151, out_max_field), 607);
    EXPECT_EQ(enable_value_index(0), 608);
    EXPECT_EQ(settings_file_size, 2584);
    EXPECT_EQ(settings_field_offset(1, in_max_field), 20);
    EXPECT_EQ(settings_field_offset(151, out_max_field), 2428);
    EXPECT_EQ(enable_flag_offset(0), 2432);
    EXPECT_EQ(legacy_channels, 16);
    EXPECT_EQ(legacy_size, 144);
}

TEST_F(SaveCommand, ExampleWritesTheExactSettingsFileAndSelectsThisPlugin) {
    const auto r = run_plugin(example_form().args());
    EXPECT_EQ(r.out, success_text);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    expect_example_saved_and_selected();
}

TEST_F(SaveCommand, ReplacesEarlierFilesWhole) {
    write_text(settings_file_path, std::string(4000, '\x55'));
    write_text(ai_plugin_path, "some-other-plugin-with-a-long-name\r\n");
    write_text(ai_plugin_script_path, std::string(300, '#'));
    chmod(ai_plugin_script_path, 0600);
    const auto r = run_plugin(example_form().args());
    EXPECT_EQ(r.out, success_text);
    expect_example_saved_and_selected();
}

TEST_F(SaveCommand, ValuesAreParsedAsAtofAndAtoi) {
    struct range_case {
        const char *text;
        float want;
    } ranges[] = {{"1.5", 1.5f}, {" 2", 2.0f},   {"-3e2", -300.0f}, {"abc", 0.0f}, {"", 0.0f},
                  {"12abc", 12.0f}, {"0.1", 0.1f}, {"-0", -0.0f},     {"1e39", std::numeric_limits<float>::infinity()}};
    struct enable_case {
        const char *text;
        unsigned char want;
    } enables[] = {{"1", 1}, {"0", 0}, {"", 0}, {"257", 1}, {"2", 2}, {"-1", 255}, {" 3x", 3}, {"on", 0}};
    form f;
    const int nr = sizeof ranges / sizeof ranges[0];
    for (int i = 0; i < nr; ++i) f.range(i / 4 + 10, i % 4, ranges[i].text);
    const int ne = sizeof enables / sizeof enables[0];
    for (int i = 0; i < ne; ++i) f.enable(140 + i, enables[i].text);
    ASSERT_EQ(run_plugin(f.args()).out, success_text);
    const std::string b = read_file(settings_file_path);
    ASSERT_EQ(b.size(), static_cast<size_t>(settings_file_size));
    for (int i = 0; i < nr; ++i)
        EXPECT_EQ(be32(b, settings_field_offset(i / 4 + 10, i % 4)), bits_of(ranges[i].want)) << '"' << ranges[i].text << '"';
    for (int i = 0; i < ne; ++i)
        EXPECT_EQ(static_cast<unsigned char>(b[enable_flag_offset(140 + i)]), enables[i].want)
            << '"' << enables[i].text << '"';
}

// The configuration page shows each stored range value as "%.3f" text and
// posts every field back as its text. A field still holding exactly that
// text keeps the stored value's bits; any other text is read as typed, even
// one of the same number.
TEST_F(SaveCommand, FieldsLeftAsThePageShowedThemKeepTheStoredBits) {
    const float inf = std::numeric_limits<float>::infinity();
    struct field_case {
        float stored;
        const char *posted;  // nullptr: the page's own text of stored
        float want;
    } cases[] = {
        {0.0125f, nullptr, 0.0125f},          // shown "0.013"
        {0.0001234f, nullptr, 0.0001234f},    // shown "0.000"
        {1e-7f, nullptr, 1e-7f},
        {123456.789f, nullptr, 123456.789f},
        {-0.0f, nullptr, -0.0f},              // shown "-0.000"
        {from_bits(1), nullptr, from_bits(1)},
        {from_bits(0x7FC00001), nullptr, from_bits(0x7FC00001)},  // "nan", a payload atof would not give
        {from_bits(0xFFC00000), nullptr, from_bits(0xFFC00000)},  // "-nan"
        {inf, nullptr, inf},
        {-inf, nullptr, -inf},
        {0.0125f, "0.013", 0.0125f},          // the same text typed again cannot be told apart
        {0.0001234f, "0", 0.0f},              // retyped: stored as typed
        {1e-7f, "0.0000", 0.0f},
        {0.0125f, " 0.013", 0.013f},
        {0.0125f, "0.0130", 0.013f},
        {2.5f, "7", 7.0f},
        {from_bits(0x7FC00001), "nan", from_bits(0x7FC00001)},
        {from_bits(0x7FC00001), "NAN", std::numeric_limits<float>::quiet_NaN()},
    };
    fixture::linear_settings file;
    float *fields[] = {file.in_min, file.in_max, file.out_min, file.out_max};
    form f;
    const int n = sizeof cases / sizeof cases[0];
    for (int i = 0; i < n; ++i) {
        const int k = 30 + i / 4, field = i % 4;
        fields[field][k] = cases[i].stored;
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.3f", static_cast<double>(cases[i].stored));
        f.range(k, field, cases[i].posted != nullptr ? cases[i].posted : shown);
    }
    fixture::write_settings(file);
    ASSERT_EQ(run_plugin(f.args()).out, success_text);
    const std::string b = read_file(settings_file_path);
    ASSERT_EQ(b.size(), static_cast<size_t>(settings_file_size));
    for (int i = 0; i < n; ++i) {
        const int k = 30 + i / 4, field = i % 4;
        EXPECT_EQ(be32(b, settings_field_offset(k, field)), bits_of(cases[i].want))
            << "case " << i << ": stored " << cases[i].stored << ", posted " << (cases[i].posted ? cases[i].posted : "as shown");
    }

    // A legacy file is shown as its 16 channels of integers, the rest zero.
    std::string legacy(legacy_size, '\0');
    legacy[0] = '\x01';                   // channel 0, In Min 256 ("256.000")
    legacy[2] = '\xFF';                   // In Max -1 ("-1.000")
    legacy[3] = '\xFF';
    write_text(settings_file_path, legacy);
    form g;
    g.range(0, 0, "256.000").range(0, 1, "-1.000").range(0, 2, "0.000").range(0, 3, "0.5");
    ASSERT_EQ(run_plugin(g.args()).out, success_text);
    const std::string c = read_file(settings_file_path);
    ASSERT_EQ(c.size(), static_cast<size_t>(settings_file_size));
    EXPECT_EQ(be32(c, 0), bits_of(256.0f));
    EXPECT_EQ(be32(c, 4), bits_of(-1.0f));
    EXPECT_EQ(be32(c, 8), bits_of(0.0f));
    EXPECT_EQ(be32(c, 12), bits_of(0.5f));
}

TEST_F(SaveCommand, EveryChannelComesFromItsOwnArguments) {
    // Distinct values everywhere catch an argument taken from the wrong place.
    form f;
    for (int k = 0; k < channel_count; ++k) {
        for (int field = 0; field < range_field_count; ++field) f.range(k, field, std::to_string(k * 4 + field));
        f.enable(k, std::to_string(k));
    }
    ASSERT_EQ(run_plugin(f.args()).out, success_text);
    const std::string b = read_file(settings_file_path);
    ASSERT_EQ(b.size(), static_cast<size_t>(settings_file_size));
    for (int k = 0; k < channel_count; ++k) {
        for (int field = 0; field < range_field_count; ++field)
            EXPECT_EQ(be32(b, settings_field_offset(k, field)), bits_of(static_cast<float>(k * 4 + field))) << k << " " << field;
        EXPECT_EQ(static_cast<unsigned char>(b[enable_flag_offset(k)]), k) << k;
    }
}

TEST_F(SaveCommand, TooFewValuesWriteAndStopNothing) {
    write_text(ai_plugin_path, "otherplug\n");
    const pid_t other = start_plugin_process("otherplug");
    for (const int count : {save_value_count - 1, 0, range_value_count}) {
        SCOPED_TRACE(count);
        const auto r = run_plugin(example_form().args(static_cast<size_t>(count)));
        EXPECT_EQ(r.out, error_text);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(file_exists(settings_file_path));
        EXPECT_FALSE(file_exists(ai_plugin_script_path));
        EXPECT_EQ(read_file(ai_plugin_path), "otherplug\n");
    }
    EXPECT_FALSE(was_killed(other));
    kill_and_reap(other);
}

TEST_F(SaveCommand, ValuesBeyondTheLastEnableAreIgnored) {
    auto args = example_form().args();
    args.push_back("99");
    EXPECT_EQ(run_plugin(args).out, success_text);
    EXPECT_EQ(read_file(settings_file_path), example_image());
}

TEST_F(SaveCommand, NoProcessIsStoppedWhenThisPluginWasActiveOrNoneWas) {
    // Processes whose names the regular expression "linear.cgi" or an empty
    // name would match, if they were used.
    const pid_t loop = start_plugin_process("linear.cgi");
    const pid_t lookalike = start_plugin_process("linearXcgi");
    const pid_t bystander = start_plugin_process("bystander");
    struct {
        const char *what;
        const char *content;  // nullptr: no file
    } cases[] = {{"this plug-in", "linear.cgi\n"}, {"CR LF", "linear.cgi\r\n"}, {"prefix only", "linear"},
                 {"no file", nullptr},             {"empty", ""},              {"line ends only", "\r\n\n"}};
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        if (c.content != nullptr)
            write_text(ai_plugin_path, c.content);
        else
            unlink(ai_plugin_path);
        const auto r = run_plugin(example_form().args());
        EXPECT_EQ(r.out, success_text);
        EXPECT_EQ(read_file(ai_plugin_path), own_name);
        EXPECT_EQ(read_file(ai_plugin_script_path), boot_script);
    }
    EXPECT_EQ(killed_among({loop, lookalike, bystander}), std::vector<bool>(3, false));
    for (pid_t p : {loop, lookalike, bystander}) kill_and_reap(p);
}

TEST_F(SaveCommand, AnotherActivePluginGetsSigkill) {
    const pid_t other = start_plugin_process("otherplug");
    const pid_t second = start_plugin_process("otherplug");
    const pid_t bystander = start_plugin_process("bystander");
    write_text(ai_plugin_path, "otherplug\r\n");
    const auto r = run_plugin(example_form().args());
    EXPECT_EQ(r.out, success_text);
    EXPECT_EQ(killed_among({other, second, bystander}), (std::vector<bool>{true, true, false}));
    kill_and_reap(bystander);
    EXPECT_EQ(read_file(ai_plugin_path), own_name);
    EXPECT_EQ(read_file(ai_plugin_script_path), boot_script);
}

// The name is matched as pgrep matches it (an extended regular expression
// searched in the process name that the kernel keeps, at most 15
// characters), so pgrep itself is the oracle for which processes stop.
TEST_F(SaveCommand, ProcessesAreChosenAsPgrepChoosesThem) {
    const char *names[] = {"otherplug", "averyverylongplugin", "ab+c", "bystander"};
    const char *patterns[] = {"otherplug", "other", "^oth.*g$", "plu", "averyverylongplugin",
                              "averyverylongpl", "ab+c", "b{2", "-x", "[[:alpha:]]+plug$"};
    for (const char *pattern : patterns) {
        SCOPED_TRACE(pattern);
        std::vector<pid_t> pids;
        for (const char *n : names) pids.push_back(start_plugin_process(n));
        const auto oracle = run_command({"pgrep", "--", pattern});
        std::set<pid_t> expected;
        std::istringstream in(oracle.out);
        for (long p; in >> p;) expected.insert(static_cast<pid_t>(p));
        write_text(ai_plugin_path, std::string(pattern) + "\n");
        EXPECT_EQ(run_plugin(example_form().args()).out, success_text);
        const auto killed = killed_among(pids);
        for (size_t i = 0; i < pids.size(); ++i) {
            EXPECT_EQ(killed[i], expected.count(pids[i]) == 1) << names[i];
            if (!killed[i]) kill_and_reap(pids[i]);
        }
    }
}

TEST_F(SaveCommand, NameMatchingTheSaveCommandItselfDoesNotStopIt) {
    // "cgi" matches the process name linear.cgi of the save command.
    write_text(ai_plugin_path, "cgi\n");
    const pid_t other = start_plugin_process("other.cgi");
    const auto r = run_plugin(example_form().args());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, success_text);
    EXPECT_TRUE(was_killed(other));
    EXPECT_EQ(read_file(ai_plugin_path), own_name);
}

TEST_F(SaveCommand, ShellMetacharactersInTheNameExecuteNothing) {
    const char *names[] = {"x; touch /var/www/owned", "`touch /var/www/owned`", "$(touch /var/www/owned)",
                           "x || touch /var/www/owned", "x\ntouch /var/www/owned", "'; touch /var/www/owned; '"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        write_text(ai_plugin_path, name);
        const auto r = run_plugin(example_form().args());
        EXPECT_EQ(r.out, success_text);
        EXPECT_FALSE(file_exists("/var/www/owned"));
        EXPECT_EQ(read_file(ai_plugin_path), own_name);
    }
}

TEST_F(SaveCommand, OverlongNameStopsNothingAndOverflowsNothing) {
    // 1007 characters is the longest name; a longer one (which no process
    // name could match whole) stops nothing, whatever it holds.
    const pid_t at_limit = start_plugin_process("otherplug");
    const std::string limit_name = "otherplug|" + std::string(1007 - 10, 'z');
    write_text(ai_plugin_path, limit_name + "\r\n");
    EXPECT_EQ(run_plugin(example_form().args()).out, success_text);
    EXPECT_TRUE(was_killed(at_limit));

    const pid_t other = start_plugin_process("otherplug");
    for (size_t length : {1008u, 5000u, 100000u}) {
        SCOPED_TRACE(length);
        write_text(ai_plugin_path, "otherplug|" + std::string(length - 10, 'z') + "\n");
        const auto r = run_plugin(example_form().args());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, success_text);
        EXPECT_EQ(read_file(ai_plugin_path), own_name);
        EXPECT_EQ(read_file(settings_file_path), example_image());
    }
    EXPECT_FALSE(was_killed(other));
    kill_and_reap(other);
}

// A settings file that cannot be written whole changes nothing else.
TEST_F(SaveCommand, FailedSettingsWriteChangesNothing) {
    fixture::linear_settings old;
    old.channel(5, 1.0f, 2.0f, 3.0f, 4.0f, 1);
    for (const auto &c : settings_folder_faults) {
        SCOPED_TRACE(c.what);
        reset_www();
        fixture::write_settings(old);
        write_text(ai_plugin_path, "otherplug\n");
        write_text(ai_plugin_script_path, "#!/bin/bash\n/var/www/plug-in/ai/otherplug &\n");
        const pid_t other = start_plugin_process("otherplug");
        ASSERT_EQ(shell(c.setup), 0);
        const auto r = run_plugin(example_form().args());
        EXPECT_EQ(r.out, error_text);
        EXPECT_EQ(r.status, 0);
        if (file_exists(settings_file_path)) {
            EXPECT_EQ(read_file(settings_file_path), old.bytes());
        }
        EXPECT_EQ(run_command({"sh", "-c", "ls -A /var/www/plug-in/cfg 2>/dev/null | grep -v filler"}).out,
                  file_exists(settings_file_path) ? "linear.cfg\n" : "");
        EXPECT_EQ(read_file(ai_plugin_path), "otherplug\n");
        EXPECT_EQ(read_file(ai_plugin_script_path), "#!/bin/bash\n/var/www/plug-in/ai/otherplug &\n");
        EXPECT_FALSE(was_killed(other));
        kill_and_reap(other);
    }
}

// When the selection files cannot be written the save is not reported as
// saved, and the settings file is not replaced either: the three files are
// replaced together or not at all.
TEST_F(SaveCommand, UnwritableSelectionFilesAreReportedAsAnError) {
    write_text(ai_plugin_path, "linear.cgi\n");
    write_text(ai_plugin_script_path, boot_script);
    // The settings folder on a writable mount of its own, /var/www read-only.
    ASSERT_EQ(shell("mount -t tmpfs tmpfs /var/www/plug-in/cfg && mount -o remount,bind,ro /var/www"), 0);
    const auto r = run_plugin(example_form().args());
    EXPECT_EQ(r.out, error_text);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(file_exists(settings_file_path));
    EXPECT_EQ(run_command({"ls", "-A", "/var/www/plug-in/cfg"}).out, "") << "no temporary left";
    EXPECT_EQ(read_file(ai_plugin_path), "linear.cgi\n");
}

// The name is split into words at blanks and tabs, as the shell split the
// kill command line of earlier releases: one word is the name (and this
// plug-in's own when it begins with "linear"); no word or several stop
// nothing.
TEST_F(SaveCommand, NameIsSplitAtBlanksAsTheShellSplitsIt) {
    const char *processes[] = {"otherplug", "other plug", "linear.cgi"};
    struct {
        const char *name;
        std::vector<bool> killed;
    } cases[] = {
        {" otherplug", {true, false, false}},      {"otherplug\t", {true, false, false}},
        {"\t otherplug  \r\n", {true, false, false}}, {"other plug", {false, false, false}},
        {"otherplug x", {false, false, false}},    {" linear.cgi", {false, false, false}},
        {" \t ", {false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<pid_t> pids;
        for (const char *p : processes) pids.push_back(start_plugin_process(p));
        write_text(ai_plugin_path, c.name);
        EXPECT_EQ(run_plugin(example_form().args()).out, success_text);
        const auto killed = killed_among(pids);
        EXPECT_EQ(killed, c.killed);
        for (size_t i = 0; i < pids.size(); ++i)
            if (!killed[i]) kill_and_reap(pids[i]);
    }
}

// Who may save, and what each save keeps. The saver is root or the web
// user (uid and gid 33, no other groups). A file is replaced (a new inode)
// where a temporary can be made beside it and given the file's owner and
// group; otherwise it is written in place (the same inode), which keeps
// everything it had. Either way the owner, the group and the mode stay,
// except that a replaced boot script is made executable.
struct ownership_case {
    const char *what;
    bool web_user;
    const char *folders;  // owner and mode of /var/www and of the settings folder
    const char *owner;    // of the three files
    mode_t modes[3];      // settings file, active plug-in file, boot script
    const char *setup;    // run last; "" for none
    const char *how;      // per file: R replaced, I in place; "" when the save fails
};

const ownership_case ownership_cases[] = {
    {"root keeps another owner's files", false, "0:0 0755", "1000:1001", {0640, 0604, 0750}, "", "RRR"},
    {"root keeps the web user's files", false, "0:0 0755", "33:33", {0664, 0600, 0700}, "", "RRR"},
    {"web user in its own folders", true, "33:33 0755", "33:33", {0600, 0644, 0700}, "", "RRR"},
    {"web user, root's folders", true, "0:0 0755", "33:33", {0600, 0644, 0644}, "", "III"},
    {"web user, root's settings folder only", true, "33:33 0755", "33:33", {0600, 0644, 0644},
     "chown 0:0 /var/www/plug-in/cfg", "IRR"},
    {"web user, another owner's files", true, "0:0 0777", "1000:1001", {0666, 0666, 0666}, "", "III"},
    {"web user, a group not its own", true, "33:33 0755", "33:1001", {0660, 0660, 0770}, "", "III"},
    {"web user, root's folders, no settings file", true, "0:0 0755", "33:33", {0600, 0644, 0644},
     "rm /var/www/plug-in/cfg/linear.cfg", ""},
    {"web user, full disk", true, "33:33 0755", "33:33", {0600, 0644, 0644},
     "cp -p /var/www/plug-in/cfg/linear.cfg /var/www/old.cfg && mount -t tmpfs -o size=12k,mode=0755,uid=33,gid=33 "
     "tmpfs /var/www/plug-in/cfg && cp -p /var/www/old.cfg /var/www/plug-in/cfg/linear.cfg && "
     "{ dd if=/dev/zero of=/var/www/plug-in/cfg/filler bs=1k 2>/dev/null || true; }",
     ""},
};

struct file_facts {
    std::string bytes;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t ino = 0;
};

file_facts facts_of(const char *path) {
    file_facts f;
    struct stat st;
    if (lstat(path, &st) != 0) return f;
    f.bytes = read_file(path);
    f.mode = st.st_mode & 07777;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    f.ino = st.st_ino;
    return f;
}

TEST_F(SaveCommand, KeepsEachFilesOwnerGroupAndModeOrWritesItInPlace) {
    const char *paths[] = {settings_file_path, ai_plugin_path, ai_plugin_script_path};
    const std::string old_bytes[] = {std::string(settings_file_size, '\x11'), "otherplug\n",
                                     "#!/bin/bash\n/var/www/plug-in/ai/otherplug &\n"};
    const std::string new_bytes[] = {example_image(), own_name, boot_script};
    const bool web_user_reaches = web_user_reaches_the_plugin();
    for (const auto &c : ownership_cases) {
        if (c.web_user && !web_user_reaches) continue;
        SCOPED_TRACE(c.what);
        reset_www();
        for (int i = 0; i < 3; ++i) {
            write_text(paths[i], old_bytes[i]);
            ASSERT_EQ(shell(fmt("chown %s %s && chmod %o %s", c.owner, paths[i], c.modes[i], paths[i])), 0);
        }
        std::istringstream folders(c.folders);
        std::string folder_owner, folder_mode;
        folders >> folder_owner >> folder_mode;
        ASSERT_EQ(shell("chown " + folder_owner + " /var/www /var/www/plug-in/cfg && chmod " + folder_mode +
                        " /var/www /var/www/plug-in/cfg"),
                  0);
        if (*c.setup) {
            ASSERT_EQ(shell(c.setup), 0);
        }
        file_facts before[3];
        for (int i = 0; i < 3; ++i) before[i] = facts_of(paths[i]);
        std::vector<std::string> argv;
        if (c.web_user) argv = as_web_user;
        argv.push_back(plugin_executable_path);
        const auto args = example_form().args();
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = run_command(argv);
        const bool saved = *c.how != '\0';
        EXPECT_EQ(r.out, saved ? success_text : error_text);
        EXPECT_EQ(r.err, "");
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(paths[i]);
            const file_facts after = facts_of(paths[i]);
            EXPECT_EQ(after.bytes, saved ? new_bytes[i] : before[i].bytes);
            EXPECT_EQ(after.uid, before[i].uid);
            EXPECT_EQ(after.gid, before[i].gid);
            const bool replaced = saved && c.how[i] == 'R';
            EXPECT_EQ(after.mode, replaced && paths[i] == ai_plugin_script_path ? 0755u : before[i].mode);
            if (saved) {
                EXPECT_EQ(after.ino != before[i].ino, replaced) << (replaced ? "not replaced" : "not in place");
            }
        }
        EXPECT_EQ(run_command({"sh", "-c", "ls -A /var/www /var/www/plug-in/cfg | grep linear-tmp"}).out, "")
            << "no temporary left";
        shell("umount /var/www/plug-in/cfg 2>/dev/null");
    }
    if (!web_user_reaches)
        GTEST_SKIP() << "the web user (uid 33) cannot reach /var/www/plug-in/ai/linear.cgi here (a folder above it "
                        "is closed to it): only the rows of root were run";
}

}  // namespace
