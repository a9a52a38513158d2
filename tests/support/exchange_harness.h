// Helpers for tests that run the scaling loop against the logger's side of
// the exchange memory: start -r in the background, feed a T image marked in
// its bytes 0-3 (which the loop passes through) and wait until the server
// image carries the mark.
#ifndef EXCHANGE_HARNESS_H
#define EXCHANGE_HARNESS_H

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "logger_exchange.h"
#include "exchange/memory.h"
#include "files/paths.h"
#include "test_support.h"

namespace harness {

template <typename Condition>
inline bool wait_until(const Condition &condition, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool alive(pid_t pid) {
    int st;
    return waitpid(pid, &st, WNOHANG) == 0;
}

// Starts linear.cgi -r with its output (stdout and stderr) sent to out_path.
inline pid_t start_loop(const std::string &out_path) {
    return start_background({linear::plugin_executable_path, "-r"}, out_path);
}

// Waits for the server segment and attaches it.
inline bool attach_server(double seconds = 10.0) {
    return wait_until([] { return fixture::segment_exists(linear::server_segment_key) && fixture::open_server_side(); }, seconds);
}

inline void mark(unsigned char *image, uint32_t marker) {
    image[0] = static_cast<unsigned char>(marker >> 24);
    image[1] = static_cast<unsigned char>(marker >> 16);
    image[2] = static_cast<unsigned char>(marker >> 8);
    image[3] = static_cast<unsigned char>(marker);
}

// Copies the server image until it carries marker in bytes 0-3.
inline bool wait_published(uint32_t marker, unsigned char *published, double seconds = 10.0) {
    return wait_until(
        [&] {
            fixture::read_server_image(published);
            return fixture::sequence_number(published) == marker;
        },
        seconds);
}

}  // namespace harness

#endif
