// The gateway's view of the published image: the server segment and the
// exchange lock, looked up by their keys before every copy, so that a
// segment the scaling loop made anew, or a lock the logger made again, is
// the one read from (the old ones may live on, removed, for as long as
// someone holds them).
#ifndef PUBLISHED_IMAGE_H
#define PUBLISHED_IMAGE_H

#include "exchange/memory.h"

namespace gateway {

class published_image {
public:
    published_image() = default;
    published_image(const published_image &) = delete;
    published_image &operator=(const published_image &) = delete;
    ~published_image();

    // Copies the image under the exchange lock, waiting at most lock_wait_ms
    // for it. False when the segment or the lock is missing, or the wait
    // timed out or failed.
    bool copy(unsigned char *image, int lock_wait_ms);

private:
    int segment_id_ = -1;
    const unsigned char *segment_ = nullptr;

    bool attach_current();
    void detach();
};

}  // namespace gateway

#endif
