// Writing bytes to an open file whole: the one loop every writer of the
// plug-in (the pages' output, replaced files, appended items) goes through.
#ifndef LINEAR_FILES_WRITE_H
#define LINEAR_FILES_WRITE_H

#include <sys/types.h>

#include <cstddef>

namespace linear {

// Writes all size bytes to fd, through interruptions (EINTR) and short
// writes: at the file's offset (or its end, for a file opened to append),
// or, with at, from byte at on without moving the offset (pwrite). False
// when a write fails, with its errno, or writes nothing.
bool write_all(int fd, const void *bytes, std::size_t size);
bool write_all_at(int fd, const void *bytes, std::size_t size, off_t at);

}  // namespace linear

#endif
