// The image the gateway answers from: a thread of its own copies the
// published image under the exchange lock every few milliseconds and judges
// whether the scaling loop is publishing (loop_watch.h); requests are
// answered from the last copy and never wait for the lock, so that a lock
// held elsewhere holds up no client.
#ifndef IMAGE_FEED_H
#define IMAGE_FEED_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "exchange/memory.h"

namespace gateway {

enum class image_state {
    unavailable,  // the segment or the lock is missing, or nothing was copied yet
    stale,        // the last copy, but no scaling loop has published lately
    live,
};

// How long after the last sign of the loop publishing its values still
// count as live: the loop publishes every 2 ms, and a second is five
// hundred cycles missed.
constexpr auto live_for = std::chrono::seconds(1);

class image_feed {
public:
    // Starts the copying thread (with every signal blocked: signals are the
    // serving thread's).
    image_feed();
    ~image_feed();
    image_feed(const image_feed &) = delete;
    image_feed &operator=(const image_feed &) = delete;

    // Waits, at most for the given time, until the thread has seen the
    // loop publish or found nothing to copy, so that the first requests of
    // a gateway started beside a running loop get its values.
    void wait_first_verdict(std::chrono::milliseconds most);

    // The last copy into image (whole), when there is one to answer from.
    image_state read(unsigned char *image);

private:
    using clock = std::chrono::steady_clock;

    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    int rounds_ = 0;
    bool available_ = false;
    bool ever_live_ = false;
    clock::time_point last_live_;
    unsigned char image_[linear::segment_size];
    std::thread thread_;

    void run();
};

}  // namespace gateway

#endif
