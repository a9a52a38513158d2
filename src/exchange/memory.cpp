#include "exchange/memory.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace linear {
namespace {

constexpr int ipc_permissions = 0666;
constexpr int semaphores_per_set = 1;
constexpr int lock_free_value = 1;

// Linux leaves the definition of the semctl argument to the program.
union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

void *const shmat_failed = reinterpret_cast<void *>(-1);

// The call that just failed, with the errno it left.
exchange_failure failed(const char *call) { return exchange_failure{call, errno}; }

bool is_failure(const exchange_failure &f) { return f.call != nullptr; }

// A failed semaphore call once attached: the handler ends the process.
// Out of line, so that the copies carry nothing of it.
[[noreturn]] __attribute__((noinline, cold)) void hand_over(lock_failure_handler handler, exchange_failure failure) {
    if (handler != nullptr) handler(failure);
    std::abort();
}

// The two operations on the exchange lock (SEM_UNDO: the system gives it
// back when a holder dies). Constants: semop only reads them, and a cycle
// need not build them anew.
constexpr struct sembuf take_lock = {0, -1, SEM_UNDO};
constexpr struct sembuf give_lock = {0, +1, SEM_UNDO};

struct sembuf *operation_of(short op) { return const_cast<struct sembuf *>(op < 0 ? &take_lock : &give_lock); }

// Performs one operation on the exchange lock.
bool lock_operation(int lock_id, short op) { return semop_resuming(lock_id, operation_of(op), 1); }

// The existing exchange lock, created by whoever made the T segment.
exchange_failure get_exchange_lock(int &id) {
    id = semget(exchange_lock_key, semaphores_per_set, 0);
    return id < 0 ? failed("semget") : exchange_failure{};
}

// How long a process that finds a semaphore set nobody has operated on
// waits for the first operation of the process that created it. A creator
// stamps its set (sem_otime) with the operation that sets its value to 1;
// until then, taking the set as made and never used and setting it here
// would let the creator's late setting land on a lock that someone already
// holds. 2 s is far beyond any preemption between two system calls; a
// creator held up longer still (stopped, traced) finds the set set here and
// in use when it resumes, and its +1 then raises the lock to 2.
constexpr int stamp_wait_ms = 2000;
constexpr useconds_t stamp_poll_us = 1000;

// The first operation on a set just created: value 0 (as Linux creates
// sets) to 1, and the set stamped. No SEM_UNDO: the value must outlive this
// process.
constexpr struct sembuf first_release = {0, +1, 0};
// Stamps a set left unstamped without changing its value: taken and given
// back in one atomic call, never waiting (a set someone holds is stamped).
constexpr struct sembuf stamp_pair[2] = {{0, -1, IPC_NOWAIT}, {0, +1, IPC_NOWAIT}};

// Whether anybody has operated on the set; false as well when it is gone.
bool stamped(int id, exchange_failure &failure) {
    union semun arg;
    struct semid_ds state;
    arg.buf = &state;
    if (semctl(id, 0, IPC_STAT, arg) < 0) {
        failure = failed("semctl");
        return false;
    }
    return state.sem_otime != 0;
}

// The semaphore set under key, created when missing. A set created here is
// given the value 1 by its first operation. A set found is taken as it is
// once somebody has operated on it; one nobody operates on within
// stamp_wait_ms (a logger that made it at boot and left it to be
// initialised) is given the value 1 and stamped here. So a lock in use is
// never raised above 1 or released under a holder.
exchange_failure create_semaphore(key_t key, int &id) {
    bool created;
    for (;;) {
        id = semget(key, semaphores_per_set, IPC_CREAT | IPC_EXCL | ipc_permissions);
        if (id >= 0) {
            created = true;
            break;
        }
        if (errno != EEXIST) return failed("semget");
        // The same permissions asked of an existing set as creating asks.
        id = semget(key, semaphores_per_set, ipc_permissions);
        if (id >= 0) {
            created = false;
            break;
        }
        if (errno != ENOENT) return failed("semget");
        // Removed in between: created here after all.
    }
    if (created) {
        if (semop(id, const_cast<struct sembuf *>(&first_release), 1) < 0) return failed("semop");
        return exchange_failure{};
    }
    exchange_failure f;
    for (int waited_us = 0;; waited_us += stamp_poll_us) {
        if (stamped(id, f)) return exchange_failure{};
        if (is_failure(f)) return f;
        if (waited_us >= stamp_wait_ms * 1000) break;
        usleep(stamp_poll_us);
    }
    union semun arg;
    arg.val = lock_free_value;
    if (semctl(id, 0, SETVAL, arg) < 0) return failed("semctl");
    semop(id, const_cast<struct sembuf *>(stamp_pair), 2);
    return exchange_failure{};
}

struct segment {
    int id = -1;
    unsigned char *at = nullptr;
};

// Gets (with create_flag: creates when missing) and attaches one segment.
exchange_failure attach_segment(key_t key, int create_flag, segment &out) {
    out.id = shmget(key, segment_size, create_flag | ipc_permissions);
    if (out.id < 0) return failed("shmget");
    void *at = shmat(out.id, nullptr, 0);
    if (at == shmat_failed) return failed("shmat");
    out.at = static_cast<unsigned char *>(at);
    return exchange_failure{};
}

exchange_failure zero_under_lock(int lock_id, unsigned char *at) {
    if (!lock_operation(lock_id, -1)) return failed("semop");
    std::memset(at, 0, segment_size);
    if (!lock_operation(lock_id, +1)) return failed("semop");
    return exchange_failure{};
}

}  // namespace

// The attach sequence's steps, filling the result's memory. A step that
// fails records its status and call in the result and returns false; a
// first attach that does not succeed returns false and records nothing.
struct exchange_attach {
    attach_result &r;

    void give_handler(lock_failure_handler handler) { r.memory.on_lock_failure_ = handler; }

    bool fail(attach_status status, exchange_failure failure) {
        r.status = status;
        r.failure = failure;
        return false;
    }

    bool get_lock() {
        const exchange_failure f = get_exchange_lock(r.memory.lock_id_);
        return !is_failure(f) || fail(attach_status::semaphore_failed, f);
    }

    bool attach_t() {
        segment t;
        if (is_failure(attach_segment(t_segment_key, 0, t))) return false;
        r.memory.t_id_ = t.id;
        r.memory.t_segment_ = t.at;
        return get_lock();
    }

    // The logger's create_memory: both semaphores, the T segment created and
    // zeroed. That attachment serves the zero-filling only: the T segment is
    // then attached as any existing one.
    bool create_t() {
        int second_id, lock_id;
        exchange_failure f = create_semaphore(second_semaphore_key, second_id);
        if (is_failure(f)) return fail(attach_status::semaphore_failed, f);
        f = create_semaphore(exchange_lock_key, lock_id);
        if (is_failure(f)) return fail(attach_status::semaphore_failed, f);
        segment t;
        f = attach_segment(t_segment_key, IPC_CREAT, t);
        if (is_failure(f)) return fail(attach_status::t_failed, f);
        f = zero_under_lock(lock_id, t.at);
        if (is_failure(f)) return fail(attach_status::semaphore_failed, f);
        return true;
    }

    bool attach_server() {
        segment server;
        const exchange_failure f = attach_segment(server_segment_key, 0, server);
        if (is_failure(f)) {
            r.notice = server.id < 0 ? server_notice::not_got : server_notice::not_attached;
            return false;
        }
        r.memory.server_id_ = server.id;
        r.memory.server_segment_ = server.at;
        return get_lock();
    }

    bool create_server() {
        segment server;
        exchange_failure f = attach_segment(server_segment_key, IPC_CREAT, server);
        if (is_failure(f)) return fail(attach_status::server_failed, f);
        r.memory.server_id_ = server.id;
        r.memory.server_segment_ = server.at;
        f = zero_under_lock(r.memory.lock_id_, server.at);
        if (is_failure(f)) return fail(attach_status::semaphore_failed, f);
        return true;
    }
};

// The same for the copies, where a failure is the handler's: the copies
// pass nothing more than the object, and the handler is only read when a
// call failed.
void exchange_memory::operate_lock(short op) const {
    if (!semop_resuming(lock_id_, operation_of(op), 1)) hand_over(on_lock_failure_, failed("semop"));
}

void exchange_memory::lock() const { operate_lock(-1); }

void exchange_memory::release() const { operate_lock(+1); }

void exchange_memory::refresh_from_t(exchange_image &image) const {
    lock();
    std::memcpy(image.bytes, t_segment_, image_size);
    release();
}

void exchange_memory::publish(const exchange_image &image) const {
    lock();
    std::memcpy(server_segment_, image.bytes, image_size);
    release();
}

void exchange_memory::refresh_from_server(exchange_image &image) const {
    lock();
    std::memcpy(image.bytes, server_segment_, image_size);
    release();
}

bool exchange_memory::t_segment_removed() const {
    struct shmid_ds state;
    if (shmctl(t_id_, IPC_STAT, &state) < 0) return errno == EIDRM || errno == EINVAL;
    return (state.shm_perm.mode & SHM_DEST) != 0;
}

bool exchange_memory::t_segment_left_alone() const {
    struct shmid_ds state;
    if (shmctl(t_id_, IPC_STAT, &state) < 0) return true;
    return state.shm_nattch <= 1;
}

bool exchange_memory::reattach_t() {
    segment t;
    if (is_failure(attach_segment(t_segment_key, 0, t))) return false;
    int lock_id;
    const exchange_failure f = get_exchange_lock(lock_id);
    if (is_failure(f)) hand_over(on_lock_failure_, f);
    shmdt(t_segment_);
    t_segment_ = t.at;
    t_id_ = t.id;
    lock_id_ = lock_id;
    return true;
}

bool exchange_lock_awaits_logger() {
    if (shmget(t_segment_key, segment_size, ipc_permissions) < 0) return false;
    int lock_id;
    if (is_failure(get_exchange_lock(lock_id))) return false;
    exchange_failure f;
    return !stamped(lock_id, f) && !is_failure(f) && semctl(lock_id, 0, GETVAL) == 0;
}

attach_result attach_exchange_memory(lock_failure_handler on_lock_failure) {
    attach_result r;
    exchange_attach step{r};
    step.give_handler(on_lock_failure);
    // The T side comes first: it obtains the exchange lock that the creation
    // of the server segment needs.
    if (!step.attach_t()) {
        if (r.status != attach_status::ok) return r;
        if (!step.create_t()) return r;
        if (!step.attach_t()) {
            if (r.status == attach_status::ok) r.status = attach_status::t_failed;
            return r;
        }
    }
    if (!step.attach_server() && r.status == attach_status::ok) step.create_server();
    return r;
}

}  // namespace linear
