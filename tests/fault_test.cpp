// Faults from outside, seen through the installed plug-in: the exchange
// lock's holder killed at the worst moment, the T segment without its lock,
// logger files that are empty, cut short or random, satellite configuration
// files that try to pull other files in, and save commands with odd
// argument lists. Each run must end in order: the status the commands
// promise, nothing on standard error, a complete page.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exchange_harness.h"
#include "logger_exchange.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "logger_files/sat_config.h"
#include "settings/save_arguments.h"
#include "test_support.h"

namespace {

using namespace linear;

constexpr key_t t_segment_key = 5680;
constexpr key_t exchange_lock_key = 75;

// How each page ends when it was printed whole.
const char viewer_end[] = "</table></center><br /><br />";
const char config_page_end[] = "<br /><br /></center>";
const char save_success_start[] = "<center><br><b>Configuration saved.</b>";
const char save_error_start[] = "Error while saving settings.. <br> Please try again.";

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool starts_with(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

int semaphore_count(int semid, int what) { return semctl(semid, 0, what); }

// --- The exchange lock ---------------------------------------------------

// The loop is made to hold the lock and frozen there: the test takes the
// lock, waits until the loop queues for it, releases it (the kernel grants
// it to the queued loop at once) and stops the loop before it can copy and
// release. Killed with SIGKILL in that state, the loop must leave the lock
// free for the next process.
TEST(ExchangeLockFault, LoopKilledWhileHoldingTheLockLeavesItToTheNextProcess) {
    ASSERT_TRUE(fixture::open_logger_side());
    const pid_t loop = harness::start_loop("/var/www/loop.out");
    ASSERT_TRUE(harness::attach_server());
    unsigned char image[fixture::image_size] = {};
    harness::mark(image, 0x5EED0001u);
    fixture::write_t_image(image);
    unsigned char published[fixture::image_size];
    ASSERT_TRUE(harness::wait_published(0x5EED0001u, published));

    const int semid = semget(exchange_lock_key, 1, 0);
    ASSERT_GE(semid, 0);
    bool caught = false;
    for (int attempt = 0; attempt < 200 && !caught; ++attempt) {
        ASSERT_TRUE(fixture::lock_exchange(5000));
        const bool queued = harness::wait_until([&] { return semaphore_count(semid, GETNCNT) >= 1; }, 5.0);
        fixture::release_exchange();
        ASSERT_TRUE(queued);
        ASSERT_EQ(kill(loop, SIGSTOP), 0);
        int st = 0;
        ASSERT_EQ(waitpid(loop, &st, WUNTRACED), loop);
        ASSERT_TRUE(WIFSTOPPED(st));
        // No one else uses the lock here: value 0 means the frozen loop holds it.
        caught = semaphore_count(semid, GETVAL) == 0;
        if (!caught) {
            ASSERT_EQ(kill(loop, SIGCONT), 0);
        }
    }
    ASSERT_TRUE(caught) << "the loop was never frozen while holding the lock";

    kill_and_reap(loop);
    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
    EXPECT_TRUE(fixture::lock_exchange(2000)) << "the next lock was not granted";
    fixture::release_exchange();

    // A new loop takes over the same objects and publishes again.
    const pid_t next = harness::start_loop("/var/www/loop2.out");
    harness::mark(image, 0x5EED0002u);
    fixture::write_t_image(image);
    EXPECT_TRUE(harness::wait_published(0x5EED0002u, published));
    kill_and_reap(next);
}

// The loop's own case is covered with the loop; the viewer attaches the
// same way and must fail the same way, creating nothing.
TEST(ExchangeLockFault, ValuesViewerWithTSegmentButNoLockEndsWithStatus1) {
    ASSERT_GE(shmget(t_segment_key, fixture::image_size, IPC_CREAT | 0666), 0);
    const command_result r = run_plugin({"-v"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("semget: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fixture::semaphore_exists(exchange_lock_key));
    EXPECT_FALSE(fixture::segment_exists(5678));
}

// The semaphores in use but the T segment gone (as after ipcrm): a viewer
// creates the segment again while the test holds the lock (a semop, not a
// value set by hand). The held lock stays held, the viewer waits its turn,
// and the lock is never raised above 1.
TEST(ExchangeLockFault, ViewerCreatingTheTSegmentUnderAHeldLockLeavesTheLockToItsHolder) {
    ASSERT_TRUE(fixture::open_logger_side());
    const int t = shmget(t_segment_key, 0, 0);
    ASSERT_GE(t, 0);
    ASSERT_EQ(shmctl(t, IPC_RMID, nullptr), 0);
    const int semid = semget(exchange_lock_key, 1, 0);
    ASSERT_GE(semid, 0);
    ASSERT_TRUE(fixture::lock_exchange(5000));

    const std::string out = "/var/www/viewer.out";
    const pid_t viewer = start_background({plugin_executable_path, "-v"}, out);
    ASSERT_GT(viewer, 0);
    int status = -1;
    bool ended = false;
    // Until the viewer queues for the lock, or ends without having waited.
    ASSERT_TRUE(harness::wait_until([&] {
        ended = ended || waitpid(viewer, &status, WNOHANG) == viewer;
        return ended || semaphore_count(semid, GETNCNT) >= 1;
    }));
    EXPECT_EQ(semaphore_count(semid, GETVAL), 0) << "the held lock was released under its holder";
    fixture::release_exchange();
    if (!ended) {
        ASSERT_EQ(waitpid(viewer, &status, 0), viewer);
    }

    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string page = read_file(out);
    EXPECT_TRUE(starts_with(page, "\n\nUnable to get the memory<br />")) << page.substr(0, 80);
    EXPECT_TRUE(ends_with(page, viewer_end)) << page.substr(page.size() > 80 ? page.size() - 80 : 0);
    EXPECT_TRUE(fixture::segment_exists(t_segment_key));
}

// A viewer that creates both semaphore sets is held up for 1 s between
// creating the lock's set and giving it its value (strace delays the call;
// the same call number in either way of setting it). A loop started
// meanwhile finds the set never operated on; it must wait for the creator
// rather than set the lock itself: set by the loop, taken by a logger
// process (here the test) and then set again by the late creator, the lock
// would let a second holder in and end at 2.
TEST(ExchangeLockFault, LoopWaitsForACreatorHeldUpBeforeSettingTheLock) {
    if (std::getenv("LINEAR_EMULATOR") && *std::getenv("LINEAR_EMULATOR"))
        GTEST_SKIP() << "strace would trace the emulator";
    if (run_command({"sh", "-c", "command -v strace"}).status != 0) GTEST_SKIP() << "strace is not installed";
    std::vector<std::string> argv{"strace", "-f", "-qq", "-o", "/dev/null"};
    const auto sanitizer = strace_sanitizer_options();
    argv.insert(argv.end(), sanitizer.begin(), sanitizer.end());
    for (const char *a : {"-e", "trace=semctl,semtimedop", "-e", "inject=semctl:delay_enter=1000000:when=2", "-e",
                          "inject=semtimedop:delay_enter=1000000:when=2", plugin_executable_path, "-v"})
        argv.push_back(a);
    const pid_t creator = start_background(argv, "/var/www/viewer.out");
    ASSERT_GT(creator, 0);
    ASSERT_TRUE(harness::wait_until([] { return fixture::semaphore_exists(exchange_lock_key); }));
    const pid_t loop = harness::start_loop("/var/www/loop.out");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the loop has found the set by now

    const int semid = semget(exchange_lock_key, 1, 0);
    ASSERT_GE(semid, 0);
    struct sembuf take = {0, -1, SEM_UNDO}, give = {0, +1, SEM_UNDO};
    struct timespec timeout = {5, 0};
    ASSERT_EQ(semtimedop(semid, &take, 1, &timeout), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the creator's delay
    EXPECT_EQ(semaphore_count(semid, GETVAL), 0) << "the held lock was set again under its holder";
    ASSERT_EQ(semop(semid, &give, 1), 0);

    int status = -1;
    ASSERT_EQ(waitpid(creator, &status, 0), creator);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(harness::alive(loop)) << read_file("/var/www/loop.out");
    kill_and_reap(loop);
    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
    EXPECT_EQ(fixture::semaphore_value(100), 1);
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

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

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

TEST(LoggerFileFault, EmptyCutShortAndRandomFilesGiveTheirSpecifiedResult) {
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
TEST(LoggerFileFault, SatelliteConfigurationThatIncludesAnotherPathIsACfgError) {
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

// --- Save command argument lists -----------------------------------------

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

TEST(SaveArgumentFault, OneValueIsRefusedAndChangesNothing) {
    fixture::write_file(ai_plugin_path, "linear.cgi\n");
    const command_result r = run_plugin(save_args({"1"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(starts_with(r.out, save_error_start)) << r.out;
    EXPECT_FALSE(file_exists(settings_file_path));
    EXPECT_FALSE(file_exists(ai_plugin_script_path));
}

TEST(SaveArgumentFault, TwoThousandValuesStoreTheFirstFullSet) {
    std::vector<std::string> values;
    for (int i = 0; i < 2000; ++i) values.push_back(std::to_string(i % 7));
    const command_result r = run_plugin(save_args(values));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(starts_with(r.out, save_success_start)) << r.out;
    expect_settings_file_holds(values);
}

// Values of 10,000 characters, numeric and not: each is read as atof or
// atoi reads it (overflow to an infinity, underflow to zero, text to 0).
TEST(SaveArgumentFault, TenThousandCharacterValuesAreReadLikeAtofAndAtoi) {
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

}  // namespace
