#include "loop_watch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <string.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "commands/command_table.h"
#include "files/paths.h"
#include "files/read.h"

namespace gateway {
namespace {

// The plug-in's file name, whatever folder it was started from.
const char *plugin_name() {
    const char *slash = std::strrchr(linear::plugin_executable_path, '/');
    return slash ? slash + 1 : linear::plugin_executable_path;
}

int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The command line of pid; empty when it cannot be read (a zombie has none).
// Two arguments are all that is judged: the rest need not be read.
std::string command_line(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    return linear::read_file_start(path.c_str(), 4096).value_or(std::string());
}

}  // namespace

// The plug-in picks its command by the second character of its first
// argument, so "-r" and anything of that shape run the loop.
bool is_scaling_loop_command(const char *cmdline, size_t size) {
    const char *end = cmdline + size;
    const char *arg0_end = static_cast<const char *>(std::memchr(cmdline, '\0', size));
    if (arg0_end == nullptr || arg0_end + 1 >= end) return false;
    const char *arg1 = arg0_end + 1;
    if (std::memchr(arg1, '\0', static_cast<size_t>(end - arg1)) == nullptr) return false;
    if (std::strlen(arg1) < 2 || arg1[1] != linear::scaling_loop_letter) return false;
    const char *slash = static_cast<const char *>(memrchr(cmdline, '/', static_cast<size_t>(arg0_end - cmdline)));
    const char *name = slash ? slash + 1 : cmdline;
    return std::strcmp(name, plugin_name()) == 0;
}

loop_watch::~loop_watch() {
    forget(loop_);
    forget(other_);
}

bool loop_watch::ended(const known &k) {
    pollfd p = {k.pidfd, POLLIN, 0};
    return poll(&p, 1, 0) != 0;  // readable once the process has ended; an error too
}

void loop_watch::forget(known &k) {
    if (k.pidfd >= 0) close(k.pidfd);
    k = known{};
}

bool loop_watch::is_scaling_loop(pid_t pid) {
    if (pid <= 0) return false;
    for (known *k : {&loop_, &other_}) {
        if (k->pid != pid) continue;
        if (!ended(*k)) return k == &loop_;
        forget(*k);
    }
    const int pidfd = open_pidfd(pid);
    if (pidfd < 0) return false;  // gone already, or no descriptor free
    const std::string cmdline = command_line(pid);
    known k{pid, pidfd};
    // Read after the pidfd was opened: the command line is that process's,
    // unless it ended in between, which the pidfd tells.
    if (cmdline.empty() || ended(k)) {
        close(pidfd);
        return false;
    }
    const bool loop = is_scaling_loop_command(cmdline.data(), cmdline.size());
    known &slot = loop ? loop_ : other_;
    forget(slot);
    slot = k;
    return loop;
}

}  // namespace gateway
