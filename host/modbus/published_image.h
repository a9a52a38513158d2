// The gateway's view of the published image: the server segment and the
// exchange lock, looked up by their keys before every copy, so that a
// segment the scaling loop made anew, or a lock the logger made again, is
// the one read from (the old ones may live on, removed, for as long as
// someone holds them).
#ifndef PUBLISHED_IMAGE_H
#define PUBLISHED_IMAGE_H

#include <sys/types.h>

#include "exchange/memory.h"

namespace gateway {

enum class copy_result {
    copied,
    missing,    // no server segment or no lock under its key, or the lock failed
    lock_busy,  // the lock was not got within the wait
};

class published_image {
public:
    published_image() = default;
    published_image(const published_image &) = delete;
    published_image &operator=(const published_image &) = delete;
    ~published_image();

    // Copies the image under the exchange lock, waiting at most lock_wait_ms
    // for it.
    copy_result copy(unsigned char *image, int lock_wait_ms);

    // The process that operated on the lock last, provided the last copy
    // was made and the lock is still the one it was made under (otherwise
    // 0): since that copy left this process's own pid, another pid means
    // that process operated on the lock since.
    pid_t operator_since_last_copy() const;

private:
    int segment_id_ = -1;
    const unsigned char *segment_ = nullptr;
    int copied_under_lock_ = -1;  // the lock's id when the last copy was made, else -1

    bool attach_current();
    void detach();
};

}  // namespace gateway

#endif
