// Exchange memory: the T segment (raw image from the logger), the server
// segment (published image) and the exchange lock, all System V objects found
// by fixed keys. The plug-in creates an object only after attaching it failed;
// it never removes or detaches anything, its attachments end with the process.
#include "shared_memory.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int Tshmid = -1;
unsigned char *Tshm = nullptr;
int shmid = -1;
unsigned char *shm = nullptr;
int Msemid = -1;
int Isemid = -1;

// Operation record of the exchange lock: semaphore 0, SEM_UNDO so that the
// system gives the lock back when a process dies while holding it.
struct sembuf sb = {0, -1, SEM_UNDO};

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
[[noreturn]] void fail_and_exit(const char *call) {
    std::fflush(stdout);
    std::perror(call);
    std::exit(1);
}

void diagnose(const char *call) {
    std::fflush(stdout);
    std::perror(call);
}

// The existing exchange lock, created by whoever made the T segment.
void get_exchange_lock() {
    Msemid = semget(MSEMKEY, semaphores_per_set, 0);
    if (Msemid < 0) fail_and_exit("semget");
}

// A semaphore set under semkey (reused when it exists), set to 1.
int create_semaphore(key_t semkey) {
    const int id = semget(semkey, semaphores_per_set, IPC_CREAT | ipc_permissions);
    if (id < 0) fail_and_exit("semget");
    union semun arg;
    arg.val = lock_free_value;
    if (semctl(id, 0, SETVAL, arg) < 0) fail_and_exit("semctl");
    return id;
}

// Performs one operation on the exchange lock. A wait interrupted by a stop
// and continue (SIGSTOP/SIGCONT) returns EINTR on Linux without anything
// having happened; it is resumed rather than taken for a failure.
void exchange_lock_op(short op) {
    sb.sem_num = 0;
    sb.sem_op = op;
    sb.sem_flg = SEM_UNDO;
    while (semop(Msemid, &sb, 1) < 0) {
        if (errno != EINTR) fail_and_exit("semop");
    }
}

void zero_segment_under_lock(unsigned char *segment, int size) {
    memory_lock();
    std::memset(segment, 0, static_cast<size_t>(size));
    memory_release();
}

}  // namespace

int Tlocate_memory() {
    Tshmid = shmget(key, TSHMSZ, ipc_permissions);
    if (Tshmid < 0) return 0;
    void *at = shmat(Tshmid, nullptr, 0);
    if (at == shmat_failed) return 0;
    Tshm = static_cast<unsigned char *>(at);
    get_exchange_lock();
    return 1;
}

int locate_server_memory() {
    shmid = shmget(key_SERVER, SHMSZ, ipc_permissions);
    if (shmid < 0) {
        std::printf("\n\nUnable to get the memory");
        return 0;
    }
    void *at = shmat(shmid, nullptr, 0);
    if (at == shmat_failed) {
        std::printf("\n\nUnable to attach the segment to our data space");
        return 0;
    }
    shm = static_cast<unsigned char *>(at);
    get_exchange_lock();
    return 1;
}

int create_memory() {
    Isemid = create_semaphore(ISEMKEY);
    Msemid = create_semaphore(MSEMKEY);
    const int id = shmget(key, TSHMSZ, IPC_CREAT | ipc_permissions);
    if (id < 0) {
        diagnose("shmget");
        return 0;
    }
    void *at = shmat(id, nullptr, 0);
    if (at == shmat_failed) {
        diagnose("shmat");
        return 0;
    }
    // This attachment serves the zero-filling only; the caller attaches the
    // segment as the T segment with Tlocate_memory.
    zero_segment_under_lock(static_cast<unsigned char *>(at), TSHMSZ);
    return 1;
}

int create_server_memory() {
    shmid = shmget(key_SERVER, SHMSZ, IPC_CREAT | ipc_permissions);
    if (shmid < 0) {
        diagnose("shmget");
        return 0;
    }
    void *at = shmat(shmid, nullptr, 0);
    if (at == shmat_failed) {
        diagnose("shmat");
        return 0;
    }
    shm = static_cast<unsigned char *>(at);
    zero_segment_under_lock(shm, SHMSZ);
    return 1;
}

void memory_lock() { exchange_lock_op(-1); }

void memory_release() { exchange_lock_op(+1); }

attach_result attach_or_create_memory() {
    // The T side comes first: it obtains the exchange lock that the creation
    // of the server segment needs.
    if (!Tlocate_memory()) {
        if (!create_memory() || !Tlocate_memory()) return ATTACH_T_FAILED;
    }
    if (!locate_server_memory()) {
        if (!create_server_memory()) return ATTACH_SERVER_FAILED;
    }
    return ATTACH_OK;
}
