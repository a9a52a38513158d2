// Helpers for tests that put the installed plug-in through faults from
// outside: runs under a guard that kills a command that hangs, runs under
// strace with a fault injected (a SIGKILL or an error at the N-th call of a
// system call), the state of the files a command touches, and a logger on
// which every command has something to read and to write.
#ifndef FAULT_RUNS_H
#define FAULT_RUNS_H

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "logger_exchange.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "test_support.h"

namespace faults {

// A page command ends in milliseconds; the guard only tells a hang.
constexpr int guard_seconds = 10;
constexpr int killed_status = 128 + SIGKILL;

inline std::vector<std::string> guarded(int seconds, const std::vector<std::string> &argv) {
    std::vector<std::string> v{"timeout", "-s", "KILL", std::to_string(seconds)};
    v.insert(v.end(), argv.begin(), argv.end());
    return v;
}

inline std::vector<std::string> plugin_argv(const std::vector<std::string> &args) {
    std::vector<std::string> v{linear::plugin_executable_path};
    v.insert(v.end(), args.begin(), args.end());
    return v;
}

// Runs the plug-in with args; a run still going after the guard is killed
// (status 137).
inline command_result run_guarded(const std::vector<std::string> &args, int seconds = guard_seconds) {
    return run_command(guarded(seconds, plugin_argv(args)));
}

// Runs the plug-in under strace with the given options (an injection and
// perhaps a path filter); strace ends with the plug-in's status, 137 when
// the injection killed it. Only the plug-in's own process is traced: the
// plug-in starts no other, and under an emulator the helpers that start
// it must not be the ones killed.
inline command_result run_traced(const std::vector<std::string> &strace_options, const std::vector<std::string> &args,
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
inline std::string state_of(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "missing";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return "file:" + read_file(path);
}

inline std::set<std::string> entries(const std::string &folder) {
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

inline std::string joined(const std::set<std::string> &names) {
    std::string s;
    for (const auto &n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

// Value set i: every channel different, every number exact in decimal and
// in single precision, so the save's file is known byte for byte.
inline fixture::linear_settings value_set(int i) {
    fixture::linear_settings s;
    for (int k = 0; k < linear::channel_count; ++k)
        s.channel(k, static_cast<float>(i + k), static_cast<float>(i + k) + 0.5f, -static_cast<float>(i),
                  static_cast<float>(1000 + i * linear::channel_count + k), (i + k) % 3);
    return s;
}

inline std::vector<std::string> save_args(const fixture::linear_settings &s) { return s.values().args(); }

// Another plug-in's name and boot script, as the selection files hold them
// while that plug-in is the active one.
const std::string other_plugin_name = "otherplug\n";
const std::string other_plugin_boot_script = "#!/bin/bash\n/var/www/plug-in/ai/otherplug &\n";

// The satellites' configuration files of the logger below.
const std::string sat_cfg_0 = "/home/qor/sat/sat_0_1.cfg";
const std::string sat_cfg_2 = "/home/qor/sat/sat_2_2.cfg";

// A logger on which every command has something to read and to write: slots
// A and C, an analog satellite in float form at index 0 and a PT100
// satellite in integer form at index 2 with their labels, channel labels,
// the float flag, settings of two channels, another plug-in active (not
// running), and register map files that the export appends to.
inline void write_logger() {
    using namespace linear;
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
    fixture::write_file(ai_plugin_path, other_plugin_name);
    fixture::write_file(ai_plugin_script_path, other_plugin_boot_script);
    fixture::write_file(register_table_path, "      <SI name = \"Earlier\" type = \"int\">'1'</SI>\n");
    fixture::write_file(dictionary_path, "         <SI name = \"Earlier\" type = \"int\">'2'</SI>\n");
    fixture::write_file(generating_info_path, "1\r\n2\r\n");
}

}  // namespace faults

#endif
