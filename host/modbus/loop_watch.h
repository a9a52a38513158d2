// Whether the scaling loop is publishing, judged from the exchange lock
// alone: the plug-in writes nothing for the gateway's sake.
//
// The kernel keeps, for the lock, the pid of the last process that operated
// on it (semctl GETPID). The gateway operates on the lock itself for each of
// its copies, so right after a copy that pid is the gateway's own. When, at
// the next copy, it names another process, that process operated on the lock
// in between; when that process is the scaling loop (the plug-in run as -r),
// the loop has cycled since the gateway's last copy, for a cycle is a copy
// from the T segment and a publication, each under the lock. That is the
// evidence that the loop is publishing, and the values are live while the
// last evidence is recent.
//
// Why nothing else can pass for a live loop:
// - the gateway's own operations only ever leave its own pid behind, which
//   is no evidence;
// - a values viewer (-v), the logger's acquisition or any other user of the
//   lock leaves its own pid, which is not the loop's;
// - a loop that was killed leaves its pid behind (also when the kernel gives
//   back the lock it held), but that process has ended, which its pidfd says
//   even while it waits, a zombie, to be reaped; a pid used again later by
//   another process is not the process whose pidfd is held;
// - a stopped loop (SIGSTOP) does not operate: after the gateway's next
//   copy the pid is the gateway's, and stays so; a loop stopped while it
//   holds the lock blocks the gateway's copies, and a sample is evidence only
//   when the gateway's own copy came right before it;
// - a loop that stops publishing but lives on (waiting for a usable T
//   segment) stops operating on the lock with it.
#ifndef LOOP_WATCH_H
#define LOOP_WATCH_H

#include <sys/types.h>

namespace gateway {

class loop_watch {
public:
    loop_watch() = default;
    loop_watch(const loop_watch &) = delete;
    loop_watch &operator=(const loop_watch &) = delete;
    ~loop_watch();

    // Whether the running process pid is the scaling loop. A pid seen
    // before is answered from what was found then, for as long as that
    // process lives; so the check opens files only for a process not seen
    // before (a verdict that cannot be reached, out of descriptors for
    // one, is "no").
    bool is_scaling_loop(pid_t pid);

private:
    // The last scaling loop seen and the last other process, each held by
    // a pidfd, so that a pid given to a new process is never taken for it.
    struct known {
        pid_t pid = 0;
        int pidfd = -1;
    };
    known loop_, other_;

    static bool ended(const known &k);
    static void forget(known &k);
};

// Whether a process's command line, its arguments as /proc gives them
// (each ended by a NUL), is the plug-in's scaling loop.
bool is_scaling_loop_command(const char *cmdline, size_t size);

}  // namespace gateway

#endif
