/*
 * Holds one descriptor from open to close and latches the first failed append, so later appends
 * and the final close report failure too.
 */
#include "files/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/write.h"

namespace linear {

append_file::append_file(const char *path) {
    fd_ = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) return;
    struct stat st;
    // A FIFO with a reader still opens, so the type is checked on the descriptor.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
    }
}

append_file::~append_file() {
    if (fd_ >= 0) ::close(fd_);
}

bool append_file::append(const void *bytes, std::size_t size) {
    if (fd_ < 0 || !ok_) return ok_ = false;
    struct stat before;
    if (fstat(fd_, &before) != 0) return ok_ = false;
    if (!write_all(fd_, bytes, size)) {
        // If 10 of 40 bytes reached a 100-byte file, this cuts 110 back to 100.
        if (ftruncate(fd_, before.st_size) != 0) {
            // Nothing more can be done: the item stays cut short.
        }
        return ok_ = false;
    }
    return true;
}

bool append_file::close() {
    if (fd_ < 0) return false;
    const bool closed = ::close(fd_) == 0;
    // Keeps the destructor from closing the same number again.
    fd_ = -1;
    return closed && ok_;
}

}  // namespace linear
