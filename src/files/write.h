// Writing bytes to an open file whole: the one loop every writer of the
// plug-in (the pages' output, replaced files, appended items) goes through.
// Always inlined, as each writer's own loop was: the page commands' counts
// of executed instructions stay those of a loop compiled into its caller.
#ifndef LINEAR_FILES_WRITE_H
#define LINEAR_FILES_WRITE_H

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace linear {

// Writes all size bytes to fd, through interruptions (EINTR) and short
// writes: at the file's offset (or its end, for a file opened to append),
// or, with at, from byte at on without moving the offset (pwrite). False
// when a write fails, with its errno, or writes nothing (a write that
// returns 0 for a non-empty request would be tried for ever).
template <class WriteOnce>
[[gnu::always_inline]] inline bool write_whole(const void *bytes, std::size_t size, WriteOnce write_once) {
    const char *p = static_cast<const char *>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write_once(p + done, size - done, done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

[[gnu::always_inline]] inline bool write_all(int fd, const void *bytes, std::size_t size) {
    return write_whole(bytes, size, [fd](const char *p, std::size_t n, std::size_t) { return ::write(fd, p, n); });
}

[[gnu::always_inline]] inline bool write_all_at(int fd, const void *bytes, std::size_t size, off_t at) {
    return write_whole(bytes, size, [fd, at](const char *p, std::size_t n, std::size_t done) {
        return ::pwrite(fd, p, n, at + static_cast<off_t>(done));
    });
}

}  // namespace linear

#endif
