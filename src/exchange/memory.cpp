#include "exchange/memory.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace linear {
namespace {

constexpr int ipc_permissions = 0666;
constexpr int semaphores_per_set = 1;
constexpr int lock_free_value = 1;

// Linux leaves the definition of the SETVAL argument to the program.
union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

void *const shmat_failed = reinterpret_cast<void *>(-1);

// Diagnostics go to standard error; whatever the command printed before
// must come first on a shared terminal or file.
void diagnose(const char *call) {
    std::fflush(stdout);
    std::perror(call);
}

[[noreturn]] void fail_and_exit(const char *call) {
    diagnose(call);
    std::exit(1);
}

// The existing exchange lock, created by whoever made the T segment.
int get_exchange_lock() {
    const int id = semget(exchange_lock_key, semaphores_per_set, 0);
    if (id < 0) fail_and_exit("semget");
    return id;
}

// A semaphore set under key (reused when it exists), set to 1.
int create_semaphore(key_t key) {
    const int id = semget(key, semaphores_per_set, IPC_CREAT | ipc_permissions);
    if (id < 0) fail_and_exit("semget");
    union semun arg;
    arg.val = lock_free_value;
    if (semctl(id, 0, SETVAL, arg) < 0) fail_and_exit("semctl");
    return id;
}

// Performs one operation on the exchange lock. A wait interrupted by a stop
// and continue (SIGSTOP/SIGCONT) returns EINTR on Linux without anything
// having happened; it is resumed rather than taken for a failure.
void lock_operation(int lock_id, short op) {
    struct sembuf operation = {0, op, SEM_UNDO};
    while (semop(lock_id, &operation, 1) < 0) {
        if (errno != EINTR) fail_and_exit("semop");
    }
}

enum class segment_step { attached, get_failed, attach_failed };

struct segment {
    int id = -1;
    unsigned char *at = nullptr;
};

// Gets (with create_flag: creates when missing) and attaches one segment.
segment_step attach_segment(key_t key, int create_flag, segment &out) {
    out.id = shmget(key, segment_size, create_flag | ipc_permissions);
    if (out.id < 0) return segment_step::get_failed;
    void *at = shmat(out.id, nullptr, 0);
    if (at == shmat_failed) return segment_step::attach_failed;
    out.at = static_cast<unsigned char *>(at);
    return segment_step::attached;
}

// Creating reports its failures as perror does.
bool create_segment(key_t key, segment &out) {
    switch (attach_segment(key, IPC_CREAT, out)) {
    case segment_step::get_failed: diagnose("shmget"); return false;
    case segment_step::attach_failed: diagnose("shmat"); return false;
    case segment_step::attached: return true;
    }
    return false;
}

void zero_under_lock(int lock_id, unsigned char *at) {
    lock_operation(lock_id, -1);
    std::memset(at, 0, segment_size);
    lock_operation(lock_id, +1);
}

}  // namespace

// The attach sequence fills the object's private members.
struct exchange_attach {
    static bool attach_t(exchange_memory &m) {
        segment t;
        if (attach_segment(t_segment_key, 0, t) != segment_step::attached) return false;
        m.t_id_ = t.id;
        m.t_segment_ = t.at;
        m.lock_id_ = get_exchange_lock();
        return true;
    }

    // The logger's create_memory: both semaphores set to 1, the T segment
    // created and zeroed. That attachment serves the zero-filling only: the
    // T segment is then attached as any existing one.
    static bool create_t() {
        create_semaphore(second_semaphore_key);
        const int lock_id = create_semaphore(exchange_lock_key);
        segment t;
        if (!create_segment(t_segment_key, t)) return false;
        zero_under_lock(lock_id, t.at);
        return true;
    }

    static bool attach_server(exchange_memory &m) {
        segment server;
        switch (attach_segment(server_segment_key, 0, server)) {
        case segment_step::get_failed: std::printf("\n\nUnable to get the memory"); return false;
        case segment_step::attach_failed: std::printf("\n\nUnable to attach the segment to our data space"); return false;
        case segment_step::attached: break;
        }
        m.server_id_ = server.id;
        m.server_segment_ = server.at;
        m.lock_id_ = get_exchange_lock();
        return true;
    }

    static bool create_server(exchange_memory &m) {
        segment server;
        if (!create_segment(server_segment_key, server)) return false;
        m.server_id_ = server.id;
        m.server_segment_ = server.at;
        zero_under_lock(m.lock_id_, server.at);
        return true;
    }
};

void exchange_memory::lock() const { lock_operation(lock_id_, -1); }

void exchange_memory::release() const { lock_operation(lock_id_, +1); }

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

attach_result attach_exchange_memory() {
    attach_result r{attach_status::ok, exchange_memory{}};
    // The T side comes first: it obtains the exchange lock that the creation
    // of the server segment needs.
    if (!exchange_attach::attach_t(r.memory)) {
        if (!exchange_attach::create_t() || !exchange_attach::attach_t(r.memory)) {
            r.status = attach_status::t_failed;
            return r;
        }
    }
    if (!exchange_attach::attach_server(r.memory) && !exchange_attach::create_server(r.memory))
        r.status = attach_status::server_failed;
    return r;
}

}  // namespace linear
