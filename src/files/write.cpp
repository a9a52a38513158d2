#include "files/write.h"

#include <unistd.h>

#include <cerrno>

namespace linear {
namespace {

// A write that returns 0 for a non-empty request would be tried for ever:
// it counts as a failure.
template <class WriteOnce>
bool write_loop(const void *bytes, std::size_t size, WriteOnce write_once) {
    const char *p = static_cast<const char *>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write_once(p + done, size - done, done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool write_all(int fd, const void *bytes, std::size_t size) {
    return write_loop(bytes, size, [fd](const char *p, std::size_t n, std::size_t) { return ::write(fd, p, n); });
}

bool write_all_at(int fd, const void *bytes, std::size_t size, off_t at) {
    return write_loop(bytes, size, [fd, at](const char *p, std::size_t n, std::size_t done) {
        return ::pwrite(fd, p, n, at + static_cast<off_t>(done));
    });
}

}  // namespace linear
