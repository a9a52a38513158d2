// Files in odd states, seen through the installed plug-in: logger files
// that are empty, cut short or random; satellite configuration files that
// pull other files in, fail a read, are too large or are FIFOs; FIFOs and
// endless devices in place of the files that a command reads or writes.
// Each run must end in order: the status the commands promise, nothing on
// standard error, a complete page. Read errors are injected with strace;
// every guarded run of the plug-in is killed after a generous time, so a
// command that hangs fails its test instead of blocking the suite.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "exchange_harness.h"
#include "fault_runs.h"
#include "logger_exchange.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "logger_files/sat_config.h"
#include "logger_files/sat_table.h"
#include "settings/save_arguments.h"
#include "test_support.h"

namespace {

using namespace linear;
using namespace faults;

// How each page ends when it was printed whole.
const char viewer_end[] = "</table></center><br /><br />";
const char config_page_end[] = "<br /><br /></center>";

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

std::string cfg_path(int s, int type) {
    return "/home/qor/sat/sat_" + std::to_string(s) + "_" + std::to_string(type) + ".cfg";
}

// --- Logger files that are empty, cut short or random --------------------

// Files every reader is fed through the commands that read them. A base
// configuration makes the effect of each file visible: slot A present with
// its channels in use, an analog satellite at index 2 with its labels file.
void write_base_configuration() {
    fixture::slot_settings slots;
    slots.slot(0).all_modes(0, 1);
    fixture::write_slot_settings(slots);
    fixture::sat_table sats;
    sats.sat(2, 1, true);
    fixture::write_sat_table(sats);
    fixture::write_sat_cfg_labels(2, 1, {"a", "b", "c", "d", "e", "f", "g", "h"});
    fixture::write_labels({"Pressure", "Flow"});
    fixture::write_float_flag("1\n");
    fixture::linear_settings settings;
    settings.channel(0, 4.0f, 20.0f, 0.0f, 100.0f, 1);
    fixture::write_settings(settings);
}

struct page_runs {
    command_result config, viewer, export_run;
};

// Runs every page that reads logger files, and the loop until it has
// published an image of its own, read with those files.
page_runs run_pages() {
    page_runs p;
    p.config = run_plugin({"-c"});
    p.viewer = run_plugin({"-v"});
    p.export_run = run_plugin({"-g"});
    const pid_t loop = harness::start_loop("/var/www/loop.out");
    EXPECT_TRUE(harness::attach_server() && fixture::open_logger_side());
    // Each run's image carries a marker of its own: the server segment
    // outlives the loop and still holds the previous run's image.
    static uint32_t marker = 0x5EED1000u;
    unsigned char image[fixture::image_size] = {};
    harness::mark(image, ++marker);
    fixture::write_t_image(image);
    EXPECT_TRUE(harness::wait_published(marker, image)) << "nothing published:\n" << read_file("/var/www/loop.out");
    EXPECT_TRUE(harness::alive(loop)) << "the scaling loop ended:\n" << read_file("/var/www/loop.out");
    kill_and_reap(loop);
    const std::string loop_out = read_file("/var/www/loop.out");
    EXPECT_EQ(loop_out.find("ERROR"), std::string::npos) << loop_out;  // a sanitizer report
    return p;
}

void expect_orderly(const page_runs &p) {
    for (const command_result *r : {&p.config, &p.viewer, &p.export_run}) {
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->err, "");
    }
    EXPECT_TRUE(ends_with(p.config.out, config_page_end)) << p.config.out.substr(0, 300);
    EXPECT_TRUE(ends_with(p.viewer.out, viewer_end)) << p.viewer.out.substr(0, 300);
}

struct file_fault {
    const char *what;
    std::string path;
    std::string content;
    std::function<void(const page_runs &)> expect;
};

std::string full_slot_settings() {
    fixture::slot_settings slots;
    slots.slot(0).all_modes(0, 1);
    return slots.bytes();
}

std::string full_sat_table() {
    fixture::sat_table sats;
    sats.sat(2, 1, true);
    return sats.bytes();
}

// What the pages show of the random slot settings file: a slot is shown
// exactly when its present byte is not zero.
void expect_slots_as_in(const std::string &bytes, const page_runs &p) {
    const char *names[] = {"SLOT A", "SLOT B", "SLOT C"};
    for (int m = 0; m < 3; ++m) EXPECT_EQ(contains(p.config.out, names[m]), bytes[2 + m] != 0) << names[m];
}

// A satellite is shown exactly when its identifier is neither 0 nor 255 and
// its type byte is 1 or 2.
void expect_sats_as_in(const std::string &bytes, const page_runs &p) {
    for (int s = 0; s < 16; ++s) {
        const unsigned char id = static_cast<unsigned char>(bytes[161 * s]);
        const unsigned char type = static_cast<unsigned char>(bytes[161 * s + 2]);
        const bool shown = id != 0 && id != 255 && (type == 1 || type == 2);
        const std::string legend = "<legend>SAT " + std::to_string(s + 1) + "</legend>";
        EXPECT_EQ(contains(p.config.out, legend), shown) << legend;
    }
}

std::vector<file_fault> file_faults() {
    const std::string random_slots = random_bytes(221, 1);
    const std::string random_sats = random_bytes(2576, 2);
    auto no_slot = [](const page_runs &p) {
        EXPECT_FALSE(contains(p.config.out, "SLOT A"));
        EXPECT_FALSE(contains(p.viewer.out, "Slot A"));
    };
    auto no_sat = [](const page_runs &p) {
        EXPECT_FALSE(contains(p.config.out, "SAT 3"));
        EXPECT_FALSE(contains(p.viewer.out, "SAT 3"));
    };
    auto cfg_error = [](const page_runs &p) {
        EXPECT_TRUE(contains(p.viewer.out, "CFG ERROR"));
        EXPECT_TRUE(contains(p.viewer.out, "<b>SAT 3</b>"));
    };
    auto page_complete = [](const page_runs &) {};
    const std::string sat_cfg = "/home/qor/sat/sat_2_1.cfg";
    return {
        {"slot settings empty", slot_settings_path, "", no_slot},
        {"slot settings cut short", slot_settings_path, full_slot_settings().substr(0, 220), no_slot},
        {"slot settings random", slot_settings_path, random_slots,
         [random_slots](const page_runs &p) { expect_slots_as_in(random_slots, p); }},
        {"satellite table empty", sat_table_path, "", no_sat},
        {"satellite table cut short", sat_table_path, full_sat_table().substr(0, 2575), no_sat},
        {"satellite table random", sat_table_path, random_sats,
         [random_sats](const page_runs &p) { expect_sats_as_in(random_sats, p); }},
        {"labels empty", labels_path, "",
         [](const page_runs &p) { EXPECT_FALSE(contains(p.viewer.out, "Pressure")); }},
        {"labels cut inside a line", labels_path, "Pressure\nFl",
         [](const page_runs &p) {
             EXPECT_TRUE(contains(p.viewer.out, "<center>Pressure</center>"));
             EXPECT_TRUE(contains(p.viewer.out, "<center>Fl</center>"));
         }},
        {"labels random", labels_path, random_bytes(5000, 3), page_complete},
        // An empty flag file selects the integer form: slot A channel 1 prints "0".
        {"float flag empty", float_flag_path, "",
         [](const page_runs &p) { EXPECT_TRUE(contains(p.viewer.out, "standard_red\">0</span>")); }},
        {"float flag random", float_flag_path, random_bytes(64, 4), page_complete},
        // A file no longer than the legacy form is read as that form on the page: all zero here.
        {"settings file empty", settings_file_path, "",
         [](const page_runs &p) { EXPECT_FALSE(contains(p.config.out, "value=\"4.000\"")); }},
        {"settings file cut short", settings_file_path, std::string(2000, '\0'),
         [](const page_runs &p) { EXPECT_FALSE(contains(p.config.out, "value=\"4.000\"")); }},
        {"settings file random", settings_file_path, random_bytes(settings_file_size, 5), page_complete},
        // An empty file is valid syntax without LABELS; the others do not parse.
        {"satellite configuration empty", sat_cfg, "", cfg_error},
        {"satellite configuration cut short", sat_cfg, "LABELS = [ \"a\", \"b\", \"c", cfg_error},
        {"satellite configuration random", sat_cfg, random_bytes(3000, 6), cfg_error},
    };
}

TEST(OddFiles, EmptyCutShortOrRandomLoggerFilesGiveWholePagesAndTheirOwnResult) {
    for (const auto &f : file_faults()) {
        SCOPED_TRACE(f.what);
        write_base_configuration();
        fixture::write_file(f.path, f.content);
        const page_runs p = run_pages();
        expect_orderly(p);
        f.expect(p);
    }
}

// libconfig follows "@include" directives, and its scanner ends the whole
// process when an included path cannot be read (a folder, for one). The
// logger's satellite files never include anything, so a file that does is
// not a valid satellite configuration: the viewer shows "CFG ERROR" and
// goes on, whatever the directive names.
TEST(OddFiles, SatelliteConfigurationThatIncludesAnotherPathIsACfgError) {
    fixture::write_file("/home/qor/sat/plain.cfg", "X = 1;\n");
    const char *includes[] = {"@include \"/home/qor\"\n", "  @include \"/home/qor/sat\"\n",
                              "\t@include \"/home/qor/sat/plain.cfg\"\n", "@include \"/proc/self/fd/0\"\n"};
    for (const char *include : includes) {
        SCOPED_TRACE(include);
        write_base_configuration();
        fixture::write_file("/home/qor/sat/sat_2_1.cfg",
                            std::string("LABELS = [ \"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\" ];\n") +
                                include);
        const command_result r = run_plugin({"-v"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, "CFG ERROR<tr>")) << r.out.substr(0, 300);
        EXPECT_TRUE(ends_with(r.out, viewer_end));
    }
    // An include directive inside a label's text is only text.
    write_base_configuration();
    fixture::write_sat_cfg_labels(2, 1, {"@include \"/home/qor\"", "b", "c", "d", "e", "f", "g", "h"});
    const command_result r = run_plugin({"-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(contains(r.out, "CFG ERROR"));
    EXPECT_TRUE(contains(r.out, "@include"));
}

// --- Files that are no regular files -------------------------------------

const std::string loop_out = "/var/www/loop.out";

const std::vector<std::string> export_files{register_table_path, dictionary_path, generating_info_path};
const std::vector<std::string> save_files{settings_file_path, ai_plugin_path, ai_plugin_script_path};

// What one run of a command shows: its output and status, the state of the
// files it writes and, for the loop, whether it published an image and
// which.
struct outcome {
    command_result run;
    std::vector<std::string> files;
    bool published = false;
    std::string image;
};

bool same(const outcome &a, const outcome &b) {
    return a.run.status == b.run.status && a.run.out == b.run.out && a.run.err == b.run.err && a.files == b.files &&
           a.published == b.published && a.image == b.image;
}

void expect_same(const outcome &got, const outcome &want) {
    if (got.run.status == killed_status) {
        ADD_FAILURE() << "the command hung and was killed by the guard";
        return;
    }
    if (want.published && !got.published) {
        ADD_FAILURE() << "the loop never published an image";
        return;
    }
    EXPECT_EQ(got.run.status, want.run.status);
    EXPECT_EQ(got.run.out, want.run.out);
    EXPECT_EQ(got.run.err, want.run.err);
    EXPECT_EQ(got.files, want.files);
    EXPECT_EQ(got.image, want.image);
}

// The scaling loop runs until it has published the T image marked for this
// run, or until the guard; then it is killed.
outcome run_loop() {
    static uint32_t marker = 0x5EED0000u;
    ++marker;
    outcome o;
    EXPECT_TRUE(fixture::open_logger_side());
    unsigned char image[fixture::image_size] = {};
    harness::mark(image, marker);
    fixture::write_t_image(image);
    const pid_t loop = harness::start_loop(loop_out);
    unsigned char published[fixture::image_size];
    o.published = harness::attach_server(guard_seconds) && harness::wait_published(marker, published, guard_seconds);
    kill_and_reap(loop);
    o.run.out = read_file(loop_out);
    o.run.status = 0;
    // Bytes 0-3 carry this run's marker; the rest is comparable between runs.
    if (o.published) o.image.assign(reinterpret_cast<const char *>(published) + 4, sizeof published - 4);
    return o;
}

outcome run_observed(const std::string &command) {
    if (command == "-r") return run_loop();
    outcome o;
    if (command == "-s") {
        o.run = run_guarded(save_args(value_set(1)));
        for (const auto &f : save_files) o.files.push_back(state_of(f));
    } else {
        o.run = run_guarded({command});
        if (command == "-g")
            for (const auto &f : export_files) o.files.push_back(state_of(f));
    }
    return o;
}

enum class stand_in { missing, folder, fifo, dev_zero };

void put_in_place(const std::string &path, stand_in s) {
    ASSERT_EQ(shell("rm -rf '" + path + "'"), 0);
    switch (s) {
    case stand_in::missing: break;
    case stand_in::folder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case stand_in::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case stand_in::dev_zero: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    }
}

outcome run_with(const std::string &path, stand_in s, const std::string &command) {
    write_logger();
    put_in_place(path, s);
    return run_observed(command);
}

struct stand_in_case {
    std::string path;
    std::vector<std::string> commands;
    // The runs whose outcome the command must give: that with the file
    // missing, or, for a file that is appended to, that with a file that
    // cannot be opened (a folder in its place).
    std::vector<stand_in> references;
};

const char *name_of(stand_in s) {
    switch (s) {
    case stand_in::missing: return "missing";
    case stand_in::folder: return "a folder";
    case stand_in::fifo: return "a FIFO";
    case stand_in::dev_zero: return "a link to /dev/zero";
    }
    return "";
}

// Each command with the file replaced gives the outcome of one of the
// references, and ends.
void expect_outcome_of_references(const std::vector<stand_in_case> &cases, stand_in fault) {
    for (const auto &c : cases) {
        for (const auto &command : c.commands) {
            SCOPED_TRACE(c.path + " " + name_of(fault) + ", linear.cgi " + command);
            const outcome got = run_with(c.path, fault, command);
            bool matched = false;
            outcome first;
            for (size_t i = 0; i < c.references.size() && !matched; ++i) {
                const outcome want = run_with(c.path, c.references[i], command);
                if (i == 0) first = want;
                ASSERT_NE(want.run.status, killed_status) << "the reference run hung";
                if (command == "-r") {
                    ASSERT_TRUE(want.published) << "the reference loop never published";
                }
                matched = same(got, want);
            }
            if (!matched) expect_same(got, first);
        }
    }
}

const std::vector<std::string> all_commands{"-c", "-v", "-g", "-r", "-s", "-j"};

// The logger's files, each read by some of the commands: a FIFO in place of
// one reads as a missing file, and every command ends.
TEST(OddFiles, FifoInPlaceOfALoggerFileReadsAsAMissingFile) {
    expect_outcome_of_references({{slot_settings_path, all_commands, {stand_in::missing}},
                                  {sat_table_path, all_commands, {stand_in::missing}},
                                  {labels_path, all_commands, {stand_in::missing}},
                                  {float_flag_path, all_commands, {stand_in::missing}},
                                  {sat_cfg_0, {"-v"}, {stand_in::missing}}},
                                 stand_in::fifo);
}

// A link to an endless device reads as a missing file too: labels and
// satellite configurations are read to their end, the others by a fixed
// prefix that /dev/zero would fill with zeros.
TEST(OddFiles, LinkToDevZeroInPlaceOfALoggerFileReadsAsAMissingFile) {
    expect_outcome_of_references({{labels_path, {"-v", "-g"}, {stand_in::missing}},
                                  {sat_cfg_0, {"-v"}, {stand_in::missing}},
                                  {sat_cfg_2, {"-v"}, {stand_in::missing}},
                                  {slot_settings_path, {"-c", "-v", "-g", "-r"}, {stand_in::missing}},
                                  {sat_table_path, {"-c", "-v", "-r"}, {stand_in::missing}},
                                  {float_flag_path, {"-v", "-g", "-r"}, {stand_in::missing}},
                                  {ai_plugin_path, {"-s"}, {stand_in::missing}}},
                                 stand_in::dev_zero);
}

// The plug-in's own files and the files it writes. The settings file and
// the selection files are replaced whole, so a FIFO there is as good as a
// missing file. The register table and the dictionary are appended to: a
// FIFO there is a file that cannot be opened, and the export stops at it.
// The generating info file is written whole: either outcome.
TEST(OddFiles, FifoInPlaceOfAPluginFileIsAMissingFileOrOneThatCannotBeOpened) {
    expect_outcome_of_references({{settings_file_path, {"-c", "-r", "-s"}, {stand_in::missing}},
                                  {ai_plugin_path, {"-s"}, {stand_in::missing}},
                                  {ai_plugin_script_path, {"-s"}, {stand_in::missing}},
                                  {register_table_path, {"-g"}, {stand_in::folder}},
                                  {dictionary_path, {"-g"}, {stand_in::folder}},
                                  {generating_info_path, {"-g"}, {stand_in::missing, stand_in::folder}}},
                                 stand_in::fifo);
}

// --- Satellite configuration files that cannot be read whole ------------

// A read error anywhere in a satellite configuration file makes the viewer
// print the page it prints when that file is missing: "CFG ERROR" before
// the satellite's heading, the page whole, status 0.
TEST(OddFiles, SatelliteConfigurationReadErrorAtAnyReadGivesThePageOfAMissingFile) {
    write_logger();
    put_in_place(sat_cfg_0, stand_in::missing);
    const command_result want = run_guarded({"-v"});
    ASSERT_TRUE(contains(want.out, "CFG ERROR<tr><td colspan=\"3\">&nbsp;</td></tr>")) << want.out;

    write_logger();
    const std::string trace = "/var/www/sat_cfg.trace";
    const char reads[] = "read,pread64,readv,preadv";
    ASSERT_EQ(run_traced({"-o", trace, "-P", sat_cfg_0, "-e", std::string("trace=") + reads}, {"-v"}).status, 0);
    // Injections are counted per system call: N runs to the most calls of
    // any one of them.
    int most = 0;
    for (const char *call : {"read(", "pread64(", "readv(", "preadv("}) {
        std::istringstream lines(read_file(trace));
        int count = 0;
        for (std::string line; std::getline(lines, line);) count += line.rfind(call, 0) == 0;
        most = std::max(most, count);
    }
    ASSERT_GT(most, 0) << "no read of " << sat_cfg_0 << " was seen";
    for (int n = 1; n <= most; ++n) {
        SCOPED_TRACE(fmt("EIO at read %d of %s", n, sat_cfg_0.c_str()));
        const std::string injection = fmt("inject=%s:error=EIO:when=%d", reads, n);
        const command_result r = run_traced({"-o", "/dev/null", "-P", sat_cfg_0, "-e", injection}, {"-v"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, want.out);
    }
}

// Real satellite configuration files hold a few hundred bytes; one beyond
// 64 KiB is not one, whatever it holds, and the next satellite's file is
// read as usual. (The 2 MB label took the parser seconds: the guard is
// generous, and the test asserts only the page.)
TEST(OddFiles, SatelliteConfigurationBeyond64KiBGivesThePageOfAMissingFile) {
    write_logger();
    put_in_place(sat_cfg_0, stand_in::missing);
    const command_result want = run_guarded({"-v"});
    ASSERT_TRUE(contains(want.out, "t8"));

    const std::string labels_tail = "\"s2\", \"s3\", \"s4\", \"s5\", \"s6\", \"s7\", \"s8\" ];\n";
    const std::string small = "LABELS = [ \"s1\", " + labels_tail;
    const struct {
        const char *what;
        std::string text;
    } files[] = {
        {"a label of 2 MB", "LABELS = [ \"" + std::string(2 << 20, 'x') + "\", " + labels_tail},
        {"one byte over 64 KiB of blanks", small + std::string(65537 - small.size(), ' ')},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        write_logger();
        fixture::write_file(sat_cfg_0, f.text);
        const command_result r = run_guarded({"-v"}, 120);
        EXPECT_NE(r.status, killed_status) << "the viewer was killed by the guard";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, want.out);
    }
}

// --- A satellite alone, its configuration file unusable --------------------

struct viewer_run {
    command_result r;
    bool whole() const {
        const std::string end = "</table></center><br /><br />";
        return r.status == 0 && r.err.empty() && r.out.size() >= end.size() &&
               r.out.compare(r.out.size() - end.size(), end.size(), end) == 0;
    }
    bool cfg_error() const { return r.out.find("CFG ERROR") != std::string::npos; }
    bool shows(const std::string &label) const {
        return r.out.find("<center>" + label + "</center>") != std::string::npos;
    }
};

// An analog satellite at index 2 whose labels file is sat_2_1.cfg.
void write_one_satellite(const std::string &cfg_text) {
    fixture::sat_table sats;
    sats.sat(2, AI_N, true);
    fixture::write_sat_table(sats);
    fixture::write_file(cfg_path(2, AI_N), cfg_text);
}

const char eight_labels[] = "LABELS = [ \"a1\", \"a2\", \"a3\", \"a4\", \"a5\", \"a6\", \"a7\", \"a8\" ];\n";

TEST(OddFiles, OversizedSatelliteConfigurationIsACfgError) {
    write_one_satellite(std::string(eight_labels) + std::string(2 << 20, ' '));
    viewer_run v{run_plugin({"-v"})};
    EXPECT_TRUE(v.whole()) << v.r.out.size() << v.r.err;
    EXPECT_TRUE(v.cfg_error());
    EXPECT_FALSE(v.shows("a1"));

    // A 2 MB label likewise (libconfig alone took seconds over such a file).
    write_one_satellite("LABELS = [ \"" + std::string(2 << 20, 'q') + "\" ];\n");
    v = viewer_run{run_plugin({"-v"})};
    EXPECT_TRUE(v.whole());
    EXPECT_TRUE(v.cfg_error());
}

// A read error in the middle of the file is an unreadable file: "CFG ERROR"
// and the rest of the page, never the end of the process. Each of the
// plug-in's reads of the file fails in turn (strace fails the N-th read
// that touches the file's path).
TEST(OddFiles, SatelliteConfigurationReadErrorIsACfgErrorAndThePageIsWhole) {
    if (std::getenv("LINEAR_EMULATOR") && *std::getenv("LINEAR_EMULATOR"))
        GTEST_SKIP() << "strace would trace the emulator";
    if (run_command({"sh", "-c", "command -v strace"}).status != 0) GTEST_SKIP() << "strace is not installed";
    write_one_satellite(eight_labels);
    ASSERT_TRUE(viewer_run{run_plugin({"-v"})}.shows("a1"));
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::string> argv{"strace", "-f", "-qq", "-o", "/dev/null"};
        const auto sanitizer = strace_sanitizer_options();
        argv.insert(argv.end(), sanitizer.begin(), sanitizer.end());
        for (const std::string &a : {std::string("-P"), cfg_path(2, AI_N), std::string("-e"), std::string("trace=read"),
                                     std::string("-e"), "inject=read:error=EIO:when=" + std::to_string(n),
                                     std::string(plugin_executable_path), std::string("-v")})
            argv.push_back(a);
        const viewer_run v{run_command(argv)};
        EXPECT_TRUE(v.whole()) << v.r.status << " " << v.r.err;
        // The first read fails in every run that reads the file at all.
        if (n == 1) {
            EXPECT_TRUE(v.cfg_error());
        }
        EXPECT_EQ(v.cfg_error(), !v.shows("a1"));
    }
}

TEST(OddFiles, FifoInPlaceOfASatelliteConfigurationIsACfgError) {
    write_one_satellite("");
    ASSERT_EQ(unlink(cfg_path(2, AI_N).c_str()), 0);
    ASSERT_EQ(mkfifo(cfg_path(2, AI_N).c_str(), 0644), 0);
    const viewer_run v{run_plugin({"-v"})};
    EXPECT_TRUE(v.whole());
    EXPECT_TRUE(v.cfg_error());
}

}  // namespace
