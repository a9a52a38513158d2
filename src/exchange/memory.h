// Exchange memory: the two System V segments shared with the logger and the
// exchange lock (a semaphore) that every whole-image copy takes. The attach
// sequence gives them as one object; whoever holds it copies images in and
// out, nothing else touches the segments.
#ifndef LINEAR_EXCHANGE_MEMORY_H
#define LINEAR_EXCHANGE_MEMORY_H

#include <sys/types.h>

#include "exchange/image.h"

namespace linear {

constexpr key_t t_segment_key = 5680;       // T segment: raw image written by the logger
constexpr key_t server_segment_key = 5678;  // server segment: published image
constexpr key_t exchange_lock_key = 75;     // the exchange lock
constexpr key_t second_semaphore_key = 100; // created with the T segment, used by nobody here
constexpr int segment_size = image_size;

class exchange_memory {
public:
    // Whole-image copies, each under the exchange lock.
    void refresh_from_t(exchange_image &image) const;       // the logger's memory_refreshT
    void publish(const exchange_image &image) const;        // update_shared_memory
    void refresh_from_server(exchange_image &image) const;  // memory_refresh

    // The exchange lock (SEM_UNDO: the system gives it back when a holder
    // dies). A failed semaphore call is reported as perror does and ends
    // the process with status 1.
    void lock() const;
    void release() const;

    int t_segment_id() const { return t_id_; }
    int server_segment_id() const { return server_id_; }

private:
    friend struct exchange_attach;
    unsigned char *t_segment_ = nullptr;       // the logger's Tshm
    unsigned char *server_segment_ = nullptr;  // shm
    int t_id_ = -1;
    int server_id_ = -1;
    int lock_id_ = -1;
};

enum class attach_status { ok, t_failed, server_failed };

struct attach_result {
    attach_status status;
    exchange_memory memory;  // usable only when status is ok
};

// The attach-or-create sequence run at start by the scaling loop and the
// values viewer: each object is created only after attaching it failed,
// nothing is ever removed or detached (attachments end with the process).
// A missing server segment prints "\n\nUnable to get the memory" on
// standard output before it is created; creation failures are reported on
// standard error.
attach_result attach_exchange_memory();

}  // namespace linear

#endif
