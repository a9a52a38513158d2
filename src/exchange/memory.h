// Exchange memory: the two System V segments shared with the logger and the
// exchange lock (a semaphore) that every whole-image copy takes. The attach
// sequence gives them as one object; whoever holds it copies images in and
// out, nothing else touches the segments. This layer prints nothing and
// ends no process: it says which call failed and why, and the command that
// attached decides what to print and how to end.
#ifndef LINEAR_EXCHANGE_MEMORY_H
#define LINEAR_EXCHANGE_MEMORY_H

#include <sys/sem.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <ctime>

#include "exchange/image.h"

namespace linear {

constexpr key_t t_segment_key = 5680;       // T segment: raw image written by the logger
constexpr key_t server_segment_key = 5678;  // server segment: published image
constexpr key_t exchange_lock_key = 75;     // the exchange lock
constexpr key_t second_semaphore_key = 100; // created with the T segment, used by nobody here
constexpr int segment_size = image_size;

// A system call that failed: its name as perror would be given it, and the
// errno it left.
struct exchange_failure {
    const char *call = nullptr;  // nullptr: nothing failed
    int error = 0;
};

// Told of a failed operation on the exchange lock during a copy. It must not
// return (the copy cannot go on without the lock); should one return, the
// process is aborted rather than let the copy run unlocked.
using lock_failure_handler = void (*)(exchange_failure failure);

class exchange_memory {
public:
    // Whole-image copies, each under the exchange lock.
    void refresh_from_t(exchange_image &image) const;       // the logger's memory_refreshT
    void publish(const exchange_image &image) const;        // update_shared_memory
    void refresh_from_server(exchange_image &image) const;  // memory_refresh

    // The exchange lock (SEM_UNDO: the system gives it back when a holder
    // dies). Once attached, every failed semaphore call goes to the handler
    // given to the attach sequence.
    void lock() const;
    void release() const;

    // Whether the T segment held was removed (marked for destruction, or
    // its id gone). A system call, so callers space the checks out.
    bool t_segment_removed() const;
    // Whether no process but this one has the T segment held attached: a
    // removed one that its writer has left will never change again.
    bool t_segment_left_alone() const;
    // Attaches the segment now under the T key as the attach sequence
    // attaches an existing one (the exchange lock got again with it) and
    // detaches the one held. Creates nothing: while there is none that can
    // be attached, the one held stays and the result is false.
    bool reattach_t();

    int t_segment_id() const { return t_id_; }
    int server_segment_id() const { return server_id_; }

private:
    friend struct exchange_attach;
    void operate_lock(short op) const;
    unsigned char *t_segment_ = nullptr;       // the logger's Tshm
    unsigned char *server_segment_ = nullptr;  // shm
    int t_id_ = -1;
    int server_id_ = -1;
    int lock_id_ = -1;
    lock_failure_handler on_lock_failure_ = nullptr;
};

enum class attach_status {
    ok,
    t_failed,          // the T segment could be neither attached nor created
    server_failed,     // the server segment could be neither attached nor created
    semaphore_failed,  // a semaphore call failed: the logger's objects are not usable
};

// Semaphore operations as every user of the exchange lock makes them (the
// plug-in and the logger's stand-ins; the gateway can take it too): a wait
// interrupted by a stop and continue (SIGSTOP/SIGCONT) returns EINTR on
// Linux without anything having happened, so it is resumed rather than
// taken for a failure; a timed wait (timeout not null) starts its timeout
// again then. False, with errno, when the operation failed or timed out.
// Inline, since the scaling cycle takes and gives the lock twice a cycle:
// with no timeout it is the plain semop loop.
inline bool semop_resuming(int semaphore_set, struct sembuf *operations, std::size_t count,
                           const struct timespec *timeout = nullptr) {
    while ((timeout == nullptr ? semop(semaphore_set, operations, count)
                               : semtimedop(semaphore_set, operations, count, timeout)) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// What the server segment's first attach met before it was created.
enum class server_notice { none, not_got, not_attached };

struct attach_result {
    attach_status status = attach_status::ok;
    server_notice notice = server_notice::none;
    exchange_failure failure;  // the call at fault, when status is not ok
    exchange_memory memory;    // usable only when status is ok
};

// Whether a logger has made the T segment and the exchange lock and nobody
// has set the lock yet (never operated on, value 0): the attach sequence
// then takes them as they are and its first copy waits for the logger.
bool exchange_lock_awaits_logger();

// The attach-or-create sequence run at start by the scaling loop and the
// values viewer: each object is created only after attaching it failed; it
// removes and detaches nothing (attachments end with the process).
// A failure ends the sequence at once. A semaphore set is given the value 1
// only when this sequence has just created it, or when nobody has operated
// on it within 2 s of finding it (its creator's first operation stamps it):
// a lock in use keeps its holder's value.
attach_result attach_exchange_memory(lock_failure_handler on_lock_failure);

}  // namespace linear

#endif
