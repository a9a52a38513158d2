#include "image_feed.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "loop_watch.h"
#include "published_image.h"

namespace gateway {
namespace {

// Copies this far apart: a value is at most this much older than the
// loop's last image, and the lock is taken a hundred times a second for a
// copy of 2000 bytes, next to the loop's thousand.
constexpr auto copy_period = std::chrono::milliseconds(10);
// A lock held longer than this is waited for again at the next round; the
// thread stays free to end when asked.
constexpr int lock_wait_ms = 250;
// A logger process that operates on the lock back to back (an acquisition
// at full speed) takes it again within microseconds of each of the loop's
// operations, so that a single look mostly finds that process. While the
// looks find another process than this one and not the loop, they are
// repeated for up to this long, about half of a loop's cycle: the loop's
// short turns are found many times a second, and the cost is spent only
// while someone else works the lock.
constexpr auto look_again_for = std::chrono::microseconds(1000);

// Whether the scaling loop operated on the lock since the last copy.
bool loop_cycled(const published_image &published, loop_watch &watch, pid_t self) {
    const auto until = std::chrono::steady_clock::now() + look_again_for;
    do {
        const pid_t last = published.operator_since_last_copy();
        if (last == 0 || last == self) return false;
        if (watch.is_scaling_loop(last)) return true;
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace

image_feed::image_feed() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

image_feed::~image_feed() {
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void image_feed::wait_first_verdict(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> g(m_);
    wake_.wait_for(g, most, [this] { return rounds_ >= 2 && (ever_live_ || !available_); });
}

image_state image_feed::read(unsigned char *image) {
    std::lock_guard<std::mutex> g(m_);
    if (!available_) return image_state::unavailable;
    std::memcpy(image, image_, sizeof image_);
    return ever_live_ && clock::now() - last_live_ <= live_for ? image_state::live : image_state::stale;
}

void image_feed::run() {
    published_image published;
    loop_watch watch;
    const pid_t self = getpid();
    unsigned char copy[linear::segment_size];
    std::unique_lock<std::mutex> g(m_);
    while (!stop_) {
        g.unlock();
        // Sampled before this round's copy, which leaves this process's pid.
        const bool cycled = loop_cycled(published, watch, self);
        const auto seen = clock::now();
        const copy_result r = published.copy(copy, lock_wait_ms);
        g.lock();
        if (cycled) {
            ever_live_ = true;
            last_live_ = seen;
        }
        if (r == copy_result::copied) std::memcpy(image_, copy, sizeof image_);
        // A lock busy for a while keeps the last copy, which the age of the
        // last sign of the loop then judges.
        if (r != copy_result::lock_busy) available_ = r == copy_result::copied;
        // Segment or lock gone: the loop that used them is no evidence for
        // the ones that may come.
        if (r == copy_result::missing) ever_live_ = false;
        ++rounds_;
        wake_.notify_all();
        wake_.wait_for(g, copy_period, [this] { return stop_; });
    }
}

}  // namespace gateway
