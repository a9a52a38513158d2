// Helpers for tests that run inside the sandbox: running the installed
// plug-in or any program and capturing what it prints, and reading files.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <sys/types.h>

#include <string>
#include <vector>

struct command_result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

// Runs argv[0] (searched on PATH when it holds no slash) with the arguments,
// waits for it and returns what it printed on standard output and error.
// In a cross build, a program of the target (the plug-in, the host tools)
// runs under the emulator that the sandbox names; so does start_background.
command_result run_command(const std::vector<std::string> &argv);

// Runs the installed plug-in, /var/www/plug-in/ai/linear.cgi, with args.
command_result run_plugin(const std::vector<std::string> &args);

// Starts a program in the background with its standard output and error
// sent to out_path (or /dev/null when empty); returns its pid.
pid_t start_background(const std::vector<std::string> &argv, const std::string &out_path = "");
// Sends SIGKILL and reaps the process.
void kill_and_reap(pid_t pid);

std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
// Runs a shell command line (for sandbox set-up such as mounts); status.
int shell(const std::string &command_line);

// The web host's user (uid and gid 33, no other groups), as a prefix of an
// argument vector: setpriv and its options.
extern const std::vector<std::string> as_web_user;
// Whether that user can reach the installed plug-in here. It cannot where a
// folder above /var/www is closed to it, as the root of a system unpacked
// into a folder made by mktemp (mode 0700) and entered by chroot: the tests
// of its rows are then skipped, with that reason.
bool web_user_reaches_the_plugin();

// printf-style formatting into a string (expected page text).
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Ways to make the settings folder /var/www/plug-in/cfg refuse a write: each
// a shell set-up run after the old settings file is in place.
struct folder_fault {
    const char *what;
    const char *setup;
};
extern const folder_fault settings_folder_faults[3];

// What the save command prints when it saved, and when it did not.
extern const char save_success_text[];
extern const char save_error_text[];

// A stand-in for another plug-in: a copy of sleep under the given name in
// /var/www/plug-in/ai, so that the kernel reports that name (cut to 15
// characters) for it. Returns its pid.
pid_t start_plugin_process(const std::string &name);
// Which of the processes ended by SIGKILL (those are reaped); the others are
// still running after a grace period that covers the delivery of a signal
// already sent.
std::vector<bool> killed_among(const std::vector<pid_t> &pids);
bool was_killed(pid_t pid);

// Options of strace that let a sanitizer build run under it: LeakSanitizer
// cannot work under ptrace, so the traced program's leak check is turned
// off (empty when no sanitizer options are set).
std::vector<std::string> strace_sanitizer_options();

// The directory of the running test executable (for built tools beside it).
std::string build_dir();

#endif
