// The save command, run as the web interface runs it: the settings file's
// exact bytes, the selection files, which processes it stops, and what a
// failed save leaves behind; argument lists far beyond the page's; saves
// killed at any one of their system calls (strace injects the SIGKILL), a
// selection file that cannot be replaced, temporaries of killed saves,
// concurrent saves, a settings file that is a symbolic link, a commit
// refused at its first rename, a save in a PID namespace of its own beside
// one outside, and files beside the saved ones that only look like
// temporaries. Each test runs in its own sandbox, so the processes it
// starts and kills are private to it; every guarded run of the plug-in is
// killed after a generous time, so a save that hangs fails its test instead
// of blocking the suite.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fault_runs.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "settings/save_arguments.h"
#include "test_support.h"
#include "float_bits.h"

namespace {

using namespace linear;
using namespace faults;
using faults::save_args;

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
    for (const int count : {save_value_count - 1, range_value_count, 1, 0}) {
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

// --- Argument lists far beyond the page's --------------------------------

// How the configuration page ends when it was printed whole, and how the
// save's answers begin.
const char config_page_end[] = "<br /><br /></center>";
const char save_success_start[] = "<center><br><b>Configuration saved.</b>";

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool starts_with(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }


std::vector<std::string> save_args(const std::vector<std::string> &values) {
    std::vector<std::string> args{"-s"};
    args.insert(args.end(), values.begin(), values.end());
    return args;
}

// Checks the settings file against the values as atof and atoi read them.
void expect_settings_file_holds(const std::vector<std::string> &values) {
    const std::string b = read_file(settings_file_path);
    const std::string want = fixture::saved_settings_bytes(values);
    ASSERT_EQ(b.size(), want.size());
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i] != want[i]) {
            ADD_FAILURE() << "first difference at byte " << i;
            break;
        }
}

TEST_F(SaveCommand, TwoThousandValuesStoreTheFirstFullSet) {
    std::vector<std::string> values;
    for (int i = 0; i < 2000; ++i) values.push_back(std::to_string(i % 7));
    const command_result r = run_plugin(save_args(values));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(starts_with(r.out, save_success_start)) << r.out;
    expect_settings_file_holds(values);
}

// Values of 10,000 characters, numeric and not: each is read as atof or
// atoi reads it (overflow to an infinity, underflow to zero, text to 0).
TEST_F(SaveCommand, TenThousandCharacterValuesAreReadLikeAtofAndAtoi) {
    const std::string huge = "1" + std::string(9999, '0');
    const std::string tiny = "0." + std::string(9997, '0') + "1";
    const std::string negative = "-" + std::string(9999, '9');
    const std::string text(10000, 'x');
    const std::string spaces = std::string(9999, ' ') + "7";
    const std::string digits_then_text = "12" + std::string(9998, 'q');
    const std::vector<std::string> samples{huge, tiny, negative, text, spaces, digits_then_text, "nan", "-inf"};
    // The whole argument list must stay within the system's limit on a
    // command line, so the long values go to a few fields of each kind.
    fixture::save_values form;
    for (auto &v : form.v) v = "1";
    for (size_t i = 0; i < samples.size(); ++i) {
        const int k = static_cast<int>(i);
        form.range(k, in_min_field, samples[i]);
        form.range(channel_count - 1 - k, out_max_field, samples[i]);
        form.enable(k, samples[i]);
    }
    const std::vector<std::string> &values = form.v;
    const command_result r = run_plugin(form.args());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(starts_with(r.out, save_success_start)) << r.out.substr(0, 200);
    expect_settings_file_holds(values);
    // The page reads the file back and prints every value it holds.
    const command_result page = run_plugin({"-c"});
    EXPECT_EQ(page.status, 0);
    EXPECT_TRUE(ends_with(page.out, config_page_end));
}

// --- Saves killed, refused, concurrent or beside odd files ---------------


// Names the expected content that path holds, or says what it holds
// instead.
std::string held(const std::string &path, const std::vector<std::pair<std::string, std::string>> &expected) {
    const std::string s = state_of(path);
    for (const auto &e : expected)
        if (s == "file:" + e.second) return e.first;
    if (s.compare(0, 5, "file:") == 0) return std::to_string(s.size() - 5) + " unexpected bytes";
    return s;
}

mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const std::string cfg_folder = "/var/www/plug-in/cfg";
const std::string www_folder = "/var/www";

const fixture::linear_settings old_settings = value_set(500);
const fixture::linear_settings new_settings = value_set(1);

// Another plug-in active, with its boot script, and old settings.
void write_old_save_state() {
    ASSERT_EQ(shell("rm -rf /var/www/plug-in/cfg /var/www/ai-plugin /var/www/ai-plugin.sh && "
                    "mkdir -p /var/www/plug-in/cfg"),
              0);
    fixture::write_settings(old_settings);
    fixture::write_file(ai_plugin_path, other_plugin_name);
    fixture::write_file(ai_plugin_script_path, other_plugin_boot_script);
    ASSERT_EQ(chmod(ai_plugin_script_path, 0755), 0);
}

// System calls at which a save is killed, each at its first, second ...
// call in turn; a "?" lets strace pass over a name this machine's kernel
// does not have.
const char *const save_steps[] = {"?open",      "?openat",   "?creat",  "?flock",     "?fchown", "write",
                                  "?pwrite64",  "?fchmod",   "?fchmodat", "?fsync",   "?fdatasync", "?ftruncate",
                                  "close",      "?rename",   "?renameat", "?renameat2", "?link",  "?linkat",
                                  "?unlink",    "?unlinkat"};

// Runs the save once for every call of every step, killed there, until a
// run gets through whole (the step has no call left); prepare() runs before
// each run, killed(where) after each killed one, and done() after the run
// that got through.
void sweep_killed_saves(const std::function<void()> &prepare, const std::function<void(const std::string &)> &killed,
                        const std::function<void(const command_result &)> &done) {
    const auto args = save_args(new_settings);
    for (const char *step : save_steps) {
        for (int n = 1;; ++n) {
            ASSERT_LE(n, 500) << step << ": the save never got through";
            prepare();
            const command_result r =
                run_traced({"-o", "/dev/null", "-e", fmt("inject=%s:signal=KILL:when=%d", step, n)}, args);
            if (r.status != killed_status) {
                SCOPED_TRACE(fmt("the save past its %d calls of %s", n - 1, step));
                done(r);
                break;
            }
            killed(fmt("killed at call %d of %s", n, step));
        }
    }
}

void expect_saved_and_selected(const command_result &r) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, save_success_text);
    EXPECT_EQ(state_of(settings_file_path), "file:" + new_settings.bytes());
    EXPECT_EQ(state_of(ai_plugin_path), "file:" + own_name);
    EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + boot_script);
    EXPECT_EQ(mode_of(ai_plugin_script_path), 0755u);
}

// Each file a save replaces holds its old or its new content whole, after
// a kill at any point, and the boot script stays executable.
TEST_F(SaveCommand, KilledAtAnyCallLeavesEachFileWithItsOldOrItsNewContent) {
    const std::vector<std::pair<std::string, std::string>> settings_file{{"old", old_settings.bytes()},
                                                                         {"new", new_settings.bytes()}};
    const std::vector<std::pair<std::string, std::string>> name_file{{"old", other_plugin_name}, {"new", own_name}};
    const std::vector<std::pair<std::string, std::string>> script_file{{"old", other_plugin_boot_script},
                                                                       {"new", boot_script}};
    sweep_killed_saves(
        [] { write_old_save_state(); },
        [&](const std::string &where) {
            const struct {
                const char *path;
                const std::vector<std::pair<std::string, std::string>> &contents;
            } files[] = {{settings_file_path, settings_file}, {ai_plugin_path, name_file},
                         {ai_plugin_script_path, script_file}};
            for (const auto &f : files) {
                const std::string h = held(f.path, f.contents);
                EXPECT_TRUE(h == "old" || h == "new") << where << ": " << f.path << " holds " << h;
            }
            EXPECT_EQ(mode_of(ai_plugin_script_path), 0755u) << where;
        },
        expect_saved_and_selected);
}

// Ways to keep a save from replacing the selection files, each set up after
// the old state is written: the folder of the selection files read-only
// while the settings folder stays writable, or a folder in place of one of
// them.
struct selection_fault {
    const char *what;
    const char *setup;
};
const selection_fault selection_faults[] = {
    {"selection files' folder read-only",
     "cp /var/www/plug-in/cfg/linear.cfg /var/www/old.cfg && mount -t tmpfs tmpfs /var/www/plug-in/cfg && "
     "mv /var/www/old.cfg /var/www/plug-in/cfg/linear.cfg && mount -o remount,bind,ro /var/www"},
    {"boot script is a folder", "rm /var/www/ai-plugin.sh && mkdir /var/www/ai-plugin.sh"},
    {"active plug-in file is a folder", "rm /var/www/ai-plugin && mkdir /var/www/ai-plugin"},
};

void undo_selection_faults() {
    shell("umount /var/www/plug-in/cfg 2>/dev/null; mount -o remount,bind,rw /var/www 2>/dev/null; "
          "rm -rf /var/www/ai-plugin.sh /var/www/ai-plugin");
}

// A save that cannot replace a selection file prints the error text and
// changes nothing: settings, selection files and folders as they were, the
// active plug-in still running. Once the fault is gone the same save
// succeeds and stops it.
TEST_F(SaveCommand, SelectionFileThatCannotBeReplacedChangesNothingAndStopsNothing) {
    const auto args = save_args(new_settings);
    for (const auto &f : selection_faults) {
        SCOPED_TRACE(f.what);
        undo_selection_faults();
        write_old_save_state();
        const pid_t active = start_plugin_process("otherplug");
        ASSERT_EQ(shell(f.setup), 0);
        const std::string name_before = state_of(ai_plugin_path);
        const std::string script_before = state_of(ai_plugin_script_path);
        const auto www_before = entries(www_folder);
        const command_result r = run_guarded(args);
        EXPECT_EQ(r.out, save_error_text);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(state_of(settings_file_path), "file:" + old_settings.bytes()) << "the settings file changed";
        EXPECT_EQ(state_of(ai_plugin_path), name_before);
        EXPECT_EQ(state_of(ai_plugin_script_path), script_before);
        EXPECT_EQ(joined(entries(cfg_folder)), "linear.cfg");
        EXPECT_EQ(joined(entries(www_folder)), joined(www_before));
        EXPECT_FALSE(was_killed(active)) << "the active plug-in was stopped";
        kill_and_reap(active);
    }
    undo_selection_faults();
    write_old_save_state();
    const pid_t active = start_plugin_process("otherplug");
    const command_result r = run_guarded(args);
    expect_saved_and_selected(r);
    EXPECT_TRUE(was_killed(active)) << "the active plug-in was not stopped";
}

// Entries of a folder beyond the expected ones, and whether they are few
// enough: a save may keep one empty file (a lock) beside the files it
// replaces; nothing else of a save outlives the next successful one.
std::set<std::string> extra_entries(const std::string &folder, const std::set<std::string> &expected) {
    std::set<std::string> extra;
    for (const auto &n : entries(folder))
        if (expected.count(n) == 0) extra.insert(n);
    return extra;
}

void expect_no_leftovers(const std::string &folder, const std::set<std::string> &expected) {
    const auto extra = extra_entries(folder, expected);
    EXPECT_LE(extra.size(), 1u) << folder << " holds " << joined(extra);
    for (const auto &n : extra) EXPECT_EQ(state_of(folder + "/" + n), "file:") << folder << "/" << n;
}

// Saves killed at every step leave temporaries; the next successful save
// removes them.
TEST_F(SaveCommand, KilledAtEveryStepLeavesNoTemporariesAfterTheNextSave) {
    write_old_save_state();
    std::set<std::string> www_expected = entries(www_folder);
    www_expected.insert({"ai-plugin", "ai-plugin.sh"});
    sweep_killed_saves([] {}, [](const std::string &) {}, [](const command_result &) {});
    const command_result r = run_guarded(save_args(new_settings));
    expect_saved_and_selected(r);
    expect_no_leftovers(cfg_folder, {"linear.cfg"});
    expect_no_leftovers(www_folder, www_expected);
}

// Twelve saves of different value sets at once, twenty times: each round
// every save reports success and leaves one whole set, the selection files
// whole and no temporaries.
TEST_F(SaveCommand, ConcurrentSavesLeaveOneWholeValueSetEachRound) {
    constexpr int saves = 12;
    constexpr int rounds = 20;
    write_old_save_state();
    fixture::write_file(ai_plugin_path, own_name);  // nothing to stop
    std::set<std::string> www_expected = entries(www_folder);
    std::vector<std::string> images;
    std::vector<std::vector<std::string>> args;
    for (int i = 0; i < saves; ++i) {
        images.push_back(value_set(i + 1).bytes());
        args.push_back(plugin_argv(save_args(value_set(i + 1))));
    }
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> pids;
        for (int i = 0; i < saves; ++i)
            pids.push_back(start_background(args[i], fmt("/var/www/save%d.out", i)));
        for (int i = 0; i < saves; ++i) {
            int st = 0;
            ASSERT_EQ(waitpid(pids[i], &st, 0), pids[i]);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "save " << i;
            EXPECT_EQ(read_file(fmt("/var/www/save%d.out", i)), save_success_text) << "save " << i;
        }
        const std::string s = state_of(settings_file_path);
        int whole = 0;
        for (const auto &image : images) whole += s == "file:" + image;
        EXPECT_EQ(whole, 1) << "the settings file holds " << s.size() << " bytes of no one set";
        EXPECT_EQ(state_of(ai_plugin_path), "file:" + own_name);
        EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + boot_script);
        EXPECT_EQ(mode_of(ai_plugin_script_path), 0755u);
        std::set<std::string> www_now = www_expected;
        for (int i = 0; i < saves; ++i) www_now.insert(fmt("save%d.out", i));
        expect_no_leftovers(cfg_folder, {"linear.cfg"});
        expect_no_leftovers(www_folder, www_now);
    }
}

// A symbolic link in place of the settings file.
//
// EXPECTATION CHOSEN: the save writes through the link: the link stays a
// link with the same text, its target (in its own folder) holds the new
// settings, and no temporary is left in either folder. To expect the other
// mend instead (the save refuses the link: error text, link, target and
// selection files as they were), set this to false.
constexpr bool settings_link_written_through = true;

TEST_F(SaveCommand, SettingsFileLinkIsKeptAndItsTargetReplaced) {
    const struct {
        const char *what;
        const char *link_text;
    } links[] = {{"absolute link", "/var/www/settings/linear-real.cfg"},
                 {"relative link", "../../settings/linear-real.cfg"}};
    const std::string target = "/var/www/settings/linear-real.cfg";
    for (const auto &l : links) {
        SCOPED_TRACE(l.what);
        write_old_save_state();
        ASSERT_EQ(shell("rm -rf /var/www/settings && mkdir /var/www/settings"), 0);
        fixture::write_file(target, old_settings.bytes());
        ASSERT_EQ(unlink(settings_file_path), 0);
        ASSERT_EQ(symlink(l.link_text, settings_file_path), 0);
        const command_result r = run_guarded(save_args(new_settings));
        EXPECT_EQ(r.status, 0);
        char text[256] = {};
        struct stat st;
        ASSERT_EQ(lstat(settings_file_path, &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
        if (S_ISLNK(st.st_mode)) {
            ASSERT_GT(readlink(settings_file_path, text, sizeof text - 1), 0);
            EXPECT_STREQ(text, l.link_text);
        }
        EXPECT_EQ(joined(entries(cfg_folder)), "linear.cfg");
        EXPECT_EQ(joined(entries("/var/www/settings")), "linear-real.cfg");
        if (settings_link_written_through) {
            EXPECT_EQ(r.out, save_success_text);
            EXPECT_EQ(state_of(target), "file:" + new_settings.bytes()) << "the link's target keeps the old settings";
            EXPECT_EQ(state_of(ai_plugin_path), "file:" + own_name);
        } else {
            EXPECT_EQ(r.out, save_error_text);
            EXPECT_EQ(state_of(target), "file:" + old_settings.bytes());
            EXPECT_EQ(state_of(ai_plugin_path), "file:" + other_plugin_name);
            EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + other_plugin_boot_script);
        }
    }
}

// Every rename call of the plug-in, whichever of the calls this machine's
// kernel and C library use: strace options that make the first of them do
// what the injection names (an error, a delay).
std::vector<std::string> at_first_rename(const std::string &injection) {
    std::vector<std::string> o{"-o", "/dev/null"};
    for (const char *call : {"?rename", "?renameat", "?renameat2"}) {
        o.push_back("-e");
        o.push_back(fmt("inject=%s:%s:when=1", call, injection.c_str()));
    }
    return o;
}

// A save whose commit is refused at its first rename, with all three files
// prepared, leaves every file as it was, no temporary, and the previous
// plug-in running: it is stopped only once the files are committed.
TEST_F(SaveCommand, CommitRefusedAtItsFirstRenameLeavesTheFilesAndThePreviousPluginAsTheyWere) {
    write_old_save_state();
    const auto www_before = entries(www_folder);
    const pid_t active = start_plugin_process("otherplug");
    const command_result r = run_traced(at_first_rename("error=EACCES"), save_args(new_settings));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, save_error_text);
    EXPECT_EQ(state_of(settings_file_path), "file:" + old_settings.bytes());
    EXPECT_EQ(state_of(ai_plugin_path), "file:" + other_plugin_name);
    EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + other_plugin_boot_script);
    EXPECT_EQ(joined(entries(cfg_folder)), "linear.cfg");
    EXPECT_EQ(joined(entries(www_folder)), joined(www_before));
    EXPECT_FALSE(was_killed(active)) << "the previous plug-in was stopped";
    kill_and_reap(active);
}

// A save in a PID namespace of its own (a container, a sandboxed web
// server), slowed before its renames, keeps its temporaries while a save
// from outside runs over the same files: its pid means nothing outside,
// where no process has it. Both saves succeed; the slower one's settings
// are the last written.
TEST_F(SaveCommand, SaveInANestedPidNamespaceKeepsItsTemporariesFromASaveOutside) {
    write_old_save_state();
    fixture::write_file(ai_plugin_path, own_name);  // nothing to stop
    const fixture::linear_settings inner_settings = value_set(7);
    std::vector<std::string> inner{"unshare", "--pid", "--fork", "--mount-proc", "sh", "-c",
                                   // Pids far from the sandbox's own, which stay low.
                                   "echo 30000 > /proc/sys/kernel/ns_last_pid && exec \"$@\"", "sh"};
    for (const auto &a : guarded(60, {"strace", "-qq"})) inner.push_back(a);
    for (const auto &a : strace_sanitizer_options()) inner.push_back(a);
    for (const auto &a : at_first_rename("delay_enter=3000000")) inner.push_back(a);
    for (const auto &a : plugin_argv(save_args(inner_settings))) inner.push_back(a);
    const pid_t nested = start_background(inner, "/var/www/nested.out");
    // Its three temporaries made, it waits at its first rename.
    auto temporaries = [] {
        int n = 0;
        for (const auto &folder : {cfg_folder, www_folder})
            for (const auto &e : entries(folder))
                n += e != "ai-plugin.sh" && (e.rfind("linear.cfg.", 0) == 0 || e.rfind("ai-plugin.", 0) == 0);
        return n;
    };
    for (int i = 0; i < 2000 && temporaries() < 3; ++i) usleep(5000);
    ASSERT_EQ(temporaries(), 3);
    const command_result outer = run_guarded(save_args(new_settings));
    EXPECT_EQ(outer.out, save_success_text);
    int st = 0;
    ASSERT_EQ(waitpid(nested, &st, 0), nested);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(read_file("/var/www/nested.out"), save_success_text) << "the nested save lost its temporaries";
    EXPECT_TRUE(state_of(settings_file_path) == "file:" + inner_settings.bytes()) << "not the nested save's settings";
    EXPECT_EQ(state_of(ai_plugin_path), "file:" + own_name);
    EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + boot_script);
    EXPECT_EQ(temporaries(), 0);
    unlink("/var/www/nested.out");
}

// Beside each file that -s and -g write, files that only look like the
// plug-in's temporaries (a user's dated backups, an editor's file, another
// program's temporary, the earlier form of the plug-in's own, a folder and
// a link named like one) are left as they were, byte for byte; the
// plug-in's own dead leftovers still go, even one whose pid is a live
// process's.
TEST_F(SaveCommand, NeighboursOfTheSavedFilesStayAsTheyWereThroughSaveAndExport) {
    write_old_save_state();
    fixture::write_file(generating_info_path, "1\r\n2\r\n");
    std::string boot = read_file("/proc/sys/kernel/random/boot_id");
    boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
    boot.erase(boot.find_last_not_of('\n') + 1);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string d = std::to_string(gone);
    std::vector<std::string> kept, removed, special;
    constexpr size_t suffixes_per_file = 7;
    for (const std::string path : {settings_file_path, ai_plugin_path, ai_plugin_script_path, generating_info_path}) {
        const std::vector<std::string> suffixes{".2023.backup", ".20240101.before", "~", ".bak", "." + d + ".a1b2c3",
                                                "." + d + "." + boot + ".a1b2c3", ".4711.tmp123"};
        for (const auto &suffix : suffixes)
            kept.push_back(path + suffix);
        removed.push_back(path + ".linear-tmp." + d + "." + boot + ".a1b2c3");
        removed.push_back(path + ".linear-tmp.1." + boot + ".b1b2c3");
        special.push_back(path + ".linear-tmp." + d + "." + boot + ".fold01");
        special.push_back(path + ".linear-tmp." + d + "." + boot + ".link01");
    }
    for (const auto &f : kept) fixture::write_file(f, "keep " + f);
    for (const auto &f : removed) fixture::write_file(f, "left");
    for (size_t i = 0; i < special.size(); i += 2) {
        ASSERT_EQ(mkdir(special[i].c_str(), 0755), 0);
        fixture::write_file(special[i] + "/x", "inside");
        ASSERT_EQ(symlink(kept[i / 2 * suffixes_per_file].c_str(), special[i + 1].c_str()), 0);
    }
    expect_saved_and_selected(run_guarded(save_args(new_settings)));
    EXPECT_EQ(run_guarded({"-g"}).out, "Generating the file..");
    for (const auto &f : kept) EXPECT_EQ(state_of(f), "file:keep " + f);
    for (const auto &f : removed) EXPECT_EQ(state_of(f), "missing");
    for (size_t i = 0; i < special.size(); i += 2) {
        EXPECT_EQ(state_of(special[i] + "/x"), "file:inside");
        struct stat st;
        EXPECT_TRUE(lstat(special[i + 1].c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << special[i + 1];
    }
    for (const auto &f : kept) unlink(f.c_str());
    for (size_t i = 0; i < special.size(); i += 2)
        shell("rm -rf " + special[i] + " " + special[i + 1]);
}

}  // namespace
