/*
 * Starts programs for the tests, hands back what they print and how they end, and prepares the
 * files, processes and mounts the tests rely on. The foreground and background runs share one
 * path: the argument vector is put behind the emulator when needed, turned into a C array and
 * spawned with standard input from /dev/null. The foreground run drains both pipes before it waits
 * for the child, while the background run returns a pid that the caller must reap later. Exit and
 * signal endings are folded into one number, the same for spawned programs and shell lines.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "files/paths.h"

// Children get the environment as it is at the moment of the spawn, so a setenv in a test reaches
// the programs it starts afterwards.
extern char **environ;

using linear::plugin_executable_path;

namespace {

// The pointers borrow the strings of argv, so argv must outlive the spawn; callers therefore keep
// the emulator's vector in a named variable. The closing null is what ends the array for
// posix_spawnp.
std::vector<char *> c_argv(const std::vector<std::string> &argv) {
    std::vector<char *> v;
    for (const auto &a : argv) v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// The ELF class, byte order and machine of a program file, or "" when the
// file is no ELF program.
std::string elf_target(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    char h[20];
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. A file shorter than 20 bytes fails the read and counts as no ELF program.
    if (!f.read(h, sizeof h) || std::string(h, 4) != "\x7f" "ELF") return "";
    // Bytes 4 and 5 are the class and byte order, bytes 18 and 19 the machine. They are compared
    // raw, so the machine number needs no byte swapping.
    return std::string(h + 4, 2) + std::string(h + 18, 2);
}

// The file that posix_spawnp would run for name.
std::string program_file(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry in PATH means the current folder.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

// In a cross build the sandbox names in LINEAR_EMULATOR the runner of the
// target's programs: a program built for the machine this test is built
// for (the plug-in, the host tools) starts through it; the shell and the
// machine's own tools start directly.
std::vector<std::string> with_emulator(const std::vector<std::string> &argv) {
    const char *emulator = std::getenv("LINEAR_EMULATOR");
    if (emulator == nullptr || *emulator == '\0' || argv.empty()) return argv;
    const std::string file = program_file(argv[0]);
    const std::string target = elf_target(file);
    // Scripts and unreadable files have an empty target and start directly, as does a program
    // built for another machine than this test.
    if (target.empty() || target != elf_target("/proc/self/exe")) return argv;
    // The program's file is given as a resolved path, while -0 keeps the name the caller used as
    // its argv[0]. With prog found in /dir, {"prog", "a"} becomes {emulator, "-0", "prog",
    // "/dir/prog", "a"}.
    std::vector<std::string> v{emulator, "-0", argv[0], file};
    v.insert(v.end(), argv.begin() + 1, argv.end());
    return v;
}

// An exit with 3 gives 3 and a SIGKILL (9) gives 137; a status that is neither gives -1.
int decode_status(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

}  // namespace

command_result run_command(const std::vector<std::string> &argv) {
    int out[2], err[2];
    // Close-on-exec, so the command holds only its standard output and error
    // (a process it leaves running keeps no copy of the pipes' write ends
    // that would hold this read open), and commands run at the same time from
    // other threads inherit none of them.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies made by dup2 lose the close-on-exec flag, so 1 and 2 stay open in the command
    // while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const auto spawned = with_emulator(argv);
    auto args = c_argv(spawned);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its write ends, or the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    command_result r;
    // Both pipes are read as data arrives. Reading one to its end first could block for good once
    // the command fills the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *dest[2] = {&r.out, &r.err};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read, because bytes may still be waiting in the pipe; only
            // a read of 0 or an error closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                dest[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips an entry with a negative descriptor, so the finished pipe no longer
                // wakes the loop.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = decode_status(st);
    return r;
}

command_result run_plugin(const std::vector<std::string> &args) {
    std::vector<std::string> argv{plugin_executable_path};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
}

pid_t start_background(const std::vector<std::string> &argv, const std::string &out_path) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string target = out_path.empty() ? "/dev/null" : out_path;
    posix_spawn_file_actions_addopen(&fa, 1, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This follows the opening of 1, so both streams share one file offset and do not overwrite
    // each other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const auto spawned = with_emulator(argv);
    auto args = c_argv(spawned);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// The pid must be a child not yet reaped, since a reaped number may belong to another process.
void kill_and_reap(pid_t pid) {
    kill(pid, SIGKILL);
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int shell(const std::string &command_line) {
    // Buffered output goes out first, so it stays ahead of what the shell prints.
    std::fflush(nullptr);
    return decode_status(std::system(command_line.c_str()));
}

std::string build_dir() {
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string fmt(const char *format, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// A folder must be a mount point before it can be remounted read-only, hence the bind onto itself.
// For the full disk, the settings are copied aside because the tmpfs hides them, then put back
// before the filler takes the remaining space; dd is expected to fail there, so its status is
// dropped.
const folder_fault settings_folder_faults[3] = {
    {"read-only folder", "mount --bind /var/www/plug-in/cfg /var/www/plug-in/cfg && "
                         "mount -o remount,bind,ro /var/www/plug-in/cfg"},
    {"full disk", "cp /var/www/plug-in/cfg/linear.cfg /var/www/old.cfg && "
                  "mount -t tmpfs -o size=12k tmpfs /var/www/plug-in/cfg && "
                  "cp /var/www/old.cfg /var/www/plug-in/cfg/linear.cfg && "
                  "{ dd if=/dev/zero of=/var/www/plug-in/cfg/filler bs=1k 2>/dev/null || true; }"},
    {"missing folder", "rm -r /var/www/plug-in/cfg"},
};

const char save_success_text[] =
    "<center><br><b>Configuration saved.</b> <br />To start the data acquisition and use new settings please "
    "<b>reboot</b> the device now! <br><br> <input type=\"button\" value=\"Reboot\" class=\"btn_red\" "
    "onmouseover=\"this.className='btn_red_hover'\" onmouseout=\"this.className='btn_red'\" "
    "onclick=\"reboot();\"> - <input type=\"button\" class=\"btn_green\" "
    "onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\" "
    "onclick=\"window.location = 'inputs-configuration.php'\"> <br /><br /></center>";
const char save_error_text[] =
    "Error while saving settings.. <br> Please try again. <center><input type=\"button\" "
    "onclick=\"window.location.href = 'inputs-configuration.php';\" class=\"btn_green\" "
    "onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\"> "
    "<br /> <br /></center> \n\n";

pid_t start_plugin_process(const std::string &name) {
    const std::string exe = "/var/www/plug-in/ai/" + name;
    if (!file_exists(exe)) {
        EXPECT_EQ(shell("cp /bin/sleep '" + exe + "'"), 0);
    }
    const pid_t pid = start_background({exe, "1000"});
    // Until its exec the child carries the test's name, and pgrep (an
    // oracle of the save command tests) would not see it yet.
    const std::string comm = name.substr(0, 15) + "\n";
    // Waits about one second at most (500 times 2 ms), then returns the pid whether or not the
    // name has appeared.
    for (int i = 0; i < 500 && read_file("/proc/" + std::to_string(pid) + "/comm") != comm; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pid;
}

// Polls up to 30 rounds of 10 ms, about 0.3 s, and stops early once all have ended. Results follow
// the order of pids. A process that ended in another way is reaped too and reported as false.
std::vector<bool> killed_among(const std::vector<pid_t> &pids) {
    std::vector<bool> killed(pids.size(), false), done(pids.size(), false);
    size_t open = pids.size();
    for (int round = 0; round < 30 && open > 0; ++round) {
        for (size_t i = 0; i < pids.size(); ++i) {
            int st = 0;
            if (done[i] || waitpid(pids[i], &st, WNOHANG) != pids[i]) continue;
            done[i] = true;
            --open;
            killed[i] = WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
        }
        if (open > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return killed;
}

// After true the pid is already reaped and must not be passed to kill_and_reap.
bool was_killed(pid_t pid) { return killed_among({pid})[0]; }

std::vector<std::string> strace_sanitizer_options() {
    const char *asan = std::getenv("ASAN_OPTIONS");
    if (asan == nullptr) return {};
    // The last setting of an option wins, so the appended one overrides an earlier detect_leaks.
    // -E changes the traced program's environment only.
    return {"-E", std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0"};
}

const std::vector<std::string> as_web_user = {"setpriv", "--reuid", "33", "--regid", "33", "--clear-groups"};

bool web_user_reaches_the_plugin() {
    // The check runs as that user, so it covers the search permission of the folders on the way as
    // well as the file's own mode.
    std::vector<std::string> argv = as_web_user;
    argv.insert(argv.end(), {"test", "-x", "/var/www/plug-in/ai/linear.cgi"});
    return run_command(argv).status == 0;
}
