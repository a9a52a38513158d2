// Faults of the file system, seen through the installed plug-in: a save
// killed at any one of its system calls, a selection file that cannot be
// replaced, temporaries of killed saves, FIFOs and endless devices in place
// of the files that a command reads or writes, a read error in a satellite
// configuration file, an oversized one, a file-size limit during the export,
// a settings file that is a symbolic link, a commit refused at its first
// rename, a save in a PID namespace of its own beside one outside, and
// files beside the saved ones that only look like temporaries. Faults are injected with
// strace (a SIGKILL or an error at the N-th call of one system call). Every
// run of the plug-in has a guard that kills it after a generous time, so a
// command that hangs fails its test instead of blocking the suite.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "exchange_harness.h"
#include "logger_exchange.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "settings/save_arguments.h"
#include "test_support.h"

namespace {

using namespace linear;

// A page command ends in milliseconds; the guard only tells a hang.
constexpr int guard_seconds = 10;
constexpr int killed_status = 128 + SIGKILL;

std::vector<std::string> guarded(int seconds, const std::vector<std::string> &argv) {
    std::vector<std::string> v{"timeout", "-s", "KILL", std::to_string(seconds)};
    v.insert(v.end(), argv.begin(), argv.end());
    return v;
}

std::vector<std::string> plugin_argv(const std::vector<std::string> &args) {
    std::vector<std::string> v{plugin_executable_path};
    v.insert(v.end(), args.begin(), args.end());
    return v;
}

// Runs the plug-in with args; a run still going after the guard is killed
// (status 137).
command_result run_guarded(const std::vector<std::string> &args, int seconds = guard_seconds) {
    return run_command(guarded(seconds, plugin_argv(args)));
}

// Runs the plug-in under strace with the given options (an injection and
// perhaps a path filter); strace ends with the plug-in's status, 137 when
// the injection killed it. Only the plug-in's own process is traced: the
// plug-in starts no other, and under an emulator the helpers that start
// it must not be the ones killed.
command_result run_traced(const std::vector<std::string> &strace_options, const std::vector<std::string> &args,
                          int seconds = 60) {
    std::vector<std::string> argv{"strace", "-qq"};
    const auto sanitizer = strace_sanitizer_options();
    argv.insert(argv.end(), sanitizer.begin(), sanitizer.end());
    argv.insert(argv.end(), strace_options.begin(), strace_options.end());
    const auto plugin = plugin_argv(args);
    argv.insert(argv.end(), plugin.begin(), plugin.end());
    const command_result r = run_command(guarded(seconds, argv));
    if (r.status == 127) ADD_FAILURE() << "strace did not start (scripts/install-deps installs it): " << r.err;
    return r;
}

// What a path holds, comparable between runs: "missing", "not a regular
// file" (a folder, a FIFO, a device), or "file:" and its bytes.
std::string state_of(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "missing";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return "file:" + read_file(path);
}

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

std::set<std::string> entries(const std::string &folder) {
    std::set<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

std::string joined(const std::set<std::string> &names) {
    std::string s;
    for (const auto &n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// --- Saves ---------------------------------------------------------------

const std::string cfg_folder = "/var/www/plug-in/cfg";
const std::string www_folder = "/var/www";
const std::string old_name = "otherplug\n";
const std::string old_boot_script = "#!/bin/bash\n/var/www/plug-in/ai/otherplug &\n";
const std::string new_name = "linear.cgi\n";
const std::string new_boot_script = "#!/bin/bash\n/var/www/plug-in/ai/linear.cgi -r &\n";

// Value set i: every channel different, every number exact in decimal and
// in single precision, so the save's file is known byte for byte.
fixture::linear_settings value_set(int i) {
    fixture::linear_settings s;
    for (int k = 0; k < linear::channel_count; ++k)
        s.channel(k, static_cast<float>(i + k), static_cast<float>(i + k) + 0.5f, -static_cast<float>(i),
                  static_cast<float>(1000 + i * linear::channel_count + k), (i + k) % 3);
    return s;
}

std::vector<std::string> save_args(const fixture::linear_settings &s) { return s.values().args(); }

const fixture::linear_settings old_settings = value_set(500);
const fixture::linear_settings new_settings = value_set(1);

// Another plug-in active, with its boot script, and old settings.
void write_old_save_state() {
    ASSERT_EQ(shell("rm -rf /var/www/plug-in/cfg /var/www/ai-plugin /var/www/ai-plugin.sh && "
                    "mkdir -p /var/www/plug-in/cfg"),
              0);
    fixture::write_settings(old_settings);
    fixture::write_file(ai_plugin_path, old_name);
    fixture::write_file(ai_plugin_script_path, old_boot_script);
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
    EXPECT_EQ(state_of(ai_plugin_path), "file:" + new_name);
    EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + new_boot_script);
    EXPECT_EQ(mode_of(ai_plugin_script_path), 0755u);
}

// Each file a save replaces holds its old or its new content whole, after
// a kill at any point, and the boot script stays executable.
TEST(SaveKilledAtAnyCall, LeavesEachFileWithItsOldOrItsNewContent) {
    const std::vector<std::pair<std::string, std::string>> settings_file{{"old", old_settings.bytes()},
                                                                         {"new", new_settings.bytes()}};
    const std::vector<std::pair<std::string, std::string>> name_file{{"old", old_name}, {"new", new_name}};
    const std::vector<std::pair<std::string, std::string>> script_file{{"old", old_boot_script},
                                                                       {"new", new_boot_script}};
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
TEST(SaveThatCannotSelect, ChangesNothingAndStopsNothing) {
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
TEST(SavesKilledAtEveryStep, LeaveNoTemporariesAfterTheNextSave) {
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
TEST(ConcurrentSaves, EachRoundLeavesOneWholeValueSet) {
    constexpr int saves = 12;
    constexpr int rounds = 20;
    write_old_save_state();
    fixture::write_file(ai_plugin_path, new_name);  // nothing to stop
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
        EXPECT_EQ(state_of(ai_plugin_path), "file:" + new_name);
        EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + new_boot_script);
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

TEST(SettingsFileLink, SaveKeepsTheLinkAndReplacesItsTarget) {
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
            EXPECT_EQ(state_of(ai_plugin_path), "file:" + new_name);
        } else {
            EXPECT_EQ(r.out, save_error_text);
            EXPECT_EQ(state_of(target), "file:" + old_settings.bytes());
            EXPECT_EQ(state_of(ai_plugin_path), "file:" + old_name);
            EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + old_boot_script);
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
TEST(SaveRefusedAtItsFirstRename, LeavesTheFilesAndThePreviousPluginAsTheyWere) {
    write_old_save_state();
    const auto www_before = entries(www_folder);
    const pid_t active = start_plugin_process("otherplug");
    const command_result r = run_traced(at_first_rename("error=EACCES"), save_args(new_settings));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, save_error_text);
    EXPECT_EQ(state_of(settings_file_path), "file:" + old_settings.bytes());
    EXPECT_EQ(state_of(ai_plugin_path), "file:" + old_name);
    EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + old_boot_script);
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
TEST(SaveInANestedPidNamespace, KeepsItsTemporariesFromASaveOutside) {
    write_old_save_state();
    fixture::write_file(ai_plugin_path, new_name);  // nothing to stop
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
    EXPECT_EQ(state_of(ai_plugin_path), "file:" + new_name);
    EXPECT_EQ(state_of(ai_plugin_script_path), "file:" + new_boot_script);
    EXPECT_EQ(temporaries(), 0);
    unlink("/var/www/nested.out");
}

// Beside each file that -s and -g write, files that only look like the
// plug-in's temporaries (a user's dated backups, an editor's file, another
// program's temporary, the earlier form of the plug-in's own, a folder and
// a link named like one) are left as they were, byte for byte; the
// plug-in's own dead leftovers still go, even one whose pid is a live
// process's.
TEST(NeighboursOfSavedFiles, StayAsTheyWereThroughSaveAndExport) {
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

// --- Files that are no regular files -------------------------------------

const std::string sat_cfg_0 = "/home/qor/sat/sat_0_1.cfg";
const std::string sat_cfg_2 = "/home/qor/sat/sat_2_2.cfg";
const std::string loop_out = "/var/www/loop.out";

const std::vector<std::string> export_files{register_table_path, dictionary_path, generating_info_path};
const std::vector<std::string> save_files{settings_file_path, ai_plugin_path, ai_plugin_script_path};

// A logger on which every command has something to read and to write: slots
// A and C, an analog satellite in float form at index 0 and a PT100
// satellite in integer form at index 2 with their labels, channel labels,
// the float flag, settings of two channels, another plug-in active (not
// running), and register map files that the export appends to.
void write_logger() {
    // The first viewer or loop of a sandbox creates the exchange segments and
    // says so on its page; the logger has made them before any page runs.
    static bool exchange_made = false;
    if (!exchange_made) {
        ASSERT_TRUE(fixture::open_logger_side());
        ASSERT_EQ(run_guarded({"-v"}).status, 0);
        exchange_made = true;
    }
    ASSERT_EQ(shell("rm -rf /home/qor/* /var/www/plug-in/cfg /var/www/ai-plugin /var/www/ai-plugin.sh "
                    "/var/www/registertable.sic /var/www/dictionary.sic /var/www/drivers/cfg/* && "
                    "mkdir -p /home/qor/sat /var/www/plug-in/cfg"),
              0);
    fixture::slot_settings slots;
    slots.slot(0).all_modes(0, 1).slot(2).all_modes(2, 2);
    fixture::write_slot_settings(slots);
    fixture::sat_table sats;
    sats.sat(0, 1, true).sat(2, 2, false);
    fixture::write_sat_table(sats);
    fixture::write_sat_cfg_labels(0, 1, {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"});
    fixture::write_sat_cfg_labels(2, 2, {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"});
    fixture::write_labels({"Pressure", "Flow"});
    fixture::write_float_flag("1\n");
    fixture::linear_settings settings;
    settings.channel(0, 4.0f, 20.0f, 0.0f, 100.0f, 1).channel(16, 0.0f, 4095.0f, 0.0f, 10.0f, 1);
    fixture::write_settings(settings);
    fixture::write_file(ai_plugin_path, old_name);
    fixture::write_file(ai_plugin_script_path, old_boot_script);
    fixture::write_file(register_table_path, "      <SI name = \"Earlier\" type = \"int\">'1'</SI>\n");
    fixture::write_file(dictionary_path, "         <SI name = \"Earlier\" type = \"int\">'2'</SI>\n");
    fixture::write_file(generating_info_path, "1\r\n2\r\n");
}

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
        o.run = run_guarded(save_args(new_settings));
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
TEST(LoggerFileStandIn, FifoReadsAsAMissingFile) {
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
TEST(LoggerFileStandIn, LinkToDevZeroReadsAsAMissingFile) {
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
TEST(PluginFileStandIn, FifoIsAMissingFileOrOneThatCannotBeOpened) {
    expect_outcome_of_references({{settings_file_path, {"-c", "-r", "-s"}, {stand_in::missing}},
                                  {ai_plugin_path, {"-s"}, {stand_in::missing}},
                                  {ai_plugin_script_path, {"-s"}, {stand_in::missing}},
                                  {register_table_path, {"-g"}, {stand_in::folder}},
                                  {dictionary_path, {"-g"}, {stand_in::folder}},
                                  {generating_info_path, {"-g"}, {stand_in::missing, stand_in::folder}}},
                                 stand_in::fifo);
}

// --- Satellite configuration files ---------------------------------------

// A read error anywhere in a satellite configuration file makes the viewer
// print the page it prints when that file is missing: "CFG ERROR" before
// the satellite's heading, the page whole, status 0.
TEST(SatelliteConfigurationFault, ReadErrorGivesTheWholePageWithCfgError) {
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
TEST(SatelliteConfigurationFault, FileBeyond64KiBIsACfgError) {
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

// --- Register map export under a file-size limit -------------------------

// The texts a file may hold after an export that stopped between items:
// before, followed by the first j items of the whole append, for every j.
std::vector<std::string> whole_item_states(const std::string &before, const std::string &appended,
                                           const std::string &opening) {
    std::vector<std::string> states;
    size_t line = 0;
    while (line < appended.size()) {
        const size_t first = appended.find_first_not_of(" \t", line);
        if (first != std::string::npos && appended.compare(first, opening.size(), opening) == 0)
            states.push_back(before + appended.substr(0, line));
        const size_t end = appended.find('\n', line);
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
TEST(RegisterExportFault, FileSizeLimitLeavesOnlyWholeItems) {
    constexpr int limit = 4096;
    const std::string filler_line = "<!-- an earlier driver's item -->\n";
    auto filler = [&](size_t size) {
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
        auto prepare = [&] {
            write_logger();
            fixture::write_file(register_table_path, c.table);
            fixture::write_file(dictionary_path, c.dictionary);
        };
        prepare();
        ASSERT_EQ(run_guarded({"-g"}).status, 0);
        const std::string table_items = read_file(register_table_path).substr(c.table.size());
        const std::string dictionary_items = read_file(dictionary_path).substr(c.dictionary.size());
        // The whole export would cross the limit in one of the files.
        ASSERT_TRUE(c.table.size() + table_items.size() > limit ||
                    c.dictionary.size() + dictionary_items.size() > limit);

        prepare();
        const command_result r = run_command(
            guarded(guard_seconds, {"prlimit", fmt("--fsize=%d", limit), "--", plugin_executable_path, "-g"}));
        EXPECT_NE(r.status, 128 + SIGXFSZ) << "the export was killed by SIGXFSZ";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string table = read_file(register_table_path);
        const std::string dictionary = read_file(dictionary_path);
        EXPECT_TRUE(one_of(table, whole_item_states(c.table, table_items, "<SI name = \"Zone")))
            << "register table of " << table.size() << " bytes ends in half an item";
        EXPECT_TRUE(one_of(dictionary, whole_item_states(c.dictionary, dictionary_items, "<SI name = \"DD\"")))
            << "dictionary of " << dictionary.size() << " bytes ends in half an item";
    }
}

}  // namespace
