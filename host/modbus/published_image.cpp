#include "published_image.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace gateway {
namespace {

using linear::exchange_lock_key;
using linear::segment_size;
using linear::server_segment_key;

// One operation on the exchange lock (no wait: nullptr; at once: a wait of
// 0). SEM_UNDO: a gateway killed while it holds the lock gives it back.
bool lock_op(int lock_id, short op, const timespec *wait) {
    const bool at_once = wait != nullptr && wait->tv_sec == 0 && wait->tv_nsec == 0;
    sembuf record = {0, op, static_cast<short>(SEM_UNDO | (at_once ? IPC_NOWAIT : 0))};
    return linear::semop_resuming(lock_id, &record, 1, wait);
}

}  // namespace

published_image::~published_image() { detach(); }

void published_image::detach() {
    if (segment_ != nullptr) shmdt(segment_);
    segment_ = nullptr;
    segment_id_ = -1;
}

// The segment under the key now; attached anew when its id changed.
bool published_image::attach_current() {
    const int id = shmget(server_segment_key, segment_size, 0);
    if (id < 0) {
        detach();
        return false;
    }
    if (id == segment_id_) return true;
    detach();
    void *at = shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void *>(-1)) return false;
    segment_ = static_cast<const unsigned char *>(at);
    segment_id_ = id;
    return true;
}

copy_result published_image::copy(unsigned char *image, int lock_wait_ms) {
    copied_under_lock_ = -1;
    if (!attach_current()) return copy_result::missing;
    // The lock is looked up each time too: a set removed and made again has
    // a new id, and the old one fails for good.
    const int lock_id = semget(exchange_lock_key, 1, 0);
    if (lock_id < 0) return copy_result::missing;
    const timespec wait = {lock_wait_ms / 1000, (lock_wait_ms % 1000) * 1000000L};
    if (!lock_op(lock_id, -1, &wait)) return errno == EAGAIN ? copy_result::lock_busy : copy_result::missing;
    std::memcpy(image, segment_, segment_size);
    if (!lock_op(lock_id, +1, nullptr)) return copy_result::missing;
    copied_under_lock_ = lock_id;
    return copy_result::copied;
}

pid_t published_image::operator_since_last_copy() const {
    if (copied_under_lock_ < 0 || semget(exchange_lock_key, 1, 0) != copied_under_lock_) return 0;
    const int pid = semctl(copied_under_lock_, 0, GETPID);
    return pid > 0 ? pid : 0;
}

}  // namespace gateway
