#include "image_feed.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "loop_watch.h"
#include "published_image.h"

namespace gateway {
namespace {

// Rounds of the thread this far apart: the loop's last sign is at most this
// old when it stops, and a request that finds the lock taken gets values at
// most this much older than those of the loop's last image. Ten rounds a
// second keep the gateway's share of a processor small beside the loop's.
constexpr auto copy_period = std::chrono::milliseconds(100);
// A lock held longer than this is waited for again at the next round; the
// thread stays free to end when asked.
constexpr int lock_wait_ms = 250;
// A process that operates on the lock back to back (an acquisition at full
// speed, or this gateway's serving thread under a flood of requests) takes
// it again within microseconds of each of the loop's operations, so that a
// single look mostly finds that process. When the loop was not seen for a
// while, the looks are repeated for up to this long, two and a half of the
// loop's cycles, in which the loop's short turns are found even when a busy
// machine runs it late (a window of half a cycle missed it for over a second
// under full-speed acquisition on a loaded machine): at most a twentieth of
// a processor, spent only while no loop shows.
constexpr auto look_again_for = std::chrono::microseconds(5000);
constexpr auto look_again_after = std::chrono::milliseconds(300);
// A request gets a copy of its own when the last one is older than this, a
// cycle of the loop: a flood of requests takes the lock no more often.
constexpr auto fresh_for = std::chrono::milliseconds(2);

// Whether the scaling loop operated on the lock since the thread's last
// copy, looking for up to look_again_for when look_again. This process's
// own pid (the serving thread's copies) is no sign, but the loop's pid
// after it still is.
bool loop_cycled(const published_image &published, loop_watch &watch, pid_t self, bool look_again) {
    const auto until = std::chrono::steady_clock::now() + look_again_for;
    do {
        const pid_t last = published.operator_since_last_copy();
        if (last == 0) return false;
        if (last != self && watch.is_scaling_loop(last)) return true;
    } while (look_again && std::chrono::steady_clock::now() < until);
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
    const auto now = clock::now();
    if (!fresh_taken_ || now - fresh_at_ >= fresh_for) {
        fresh_result_ = at_once_.copy(fresh_, 0);
        fresh_at_ = now;
        fresh_taken_ = true;
    }
    std::lock_guard<std::mutex> g(m_);
    if (fresh_result_ == copy_result::missing) return image_state::unavailable;
    if (fresh_result_ == copy_result::copied) {
        std::memcpy(image, fresh_, sizeof fresh_);
    } else {
        if (!available_) return image_state::unavailable;
        std::memcpy(image, image_, sizeof image_);
    }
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
        const bool cycled =
            loop_cycled(published, watch, self, !ever_live_ || clock::now() - last_live_ > look_again_after);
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
