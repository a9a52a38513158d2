#include "files/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace linear {
namespace {

// O_NONBLOCK: opening a FIFO with no writer returns at once instead of
// waiting for one; fstat then tells that it is no regular file. -1, with
// the reason in why (and error), when it cannot be read.
int open_regular_file(const char *path, struct stat &st, read_failure &why, int &error) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = read_failure::cannot_open;
        error = errno;
        return -1;
    }
    const bool got_state = fstat(fd, &st) == 0;
    if (!got_state || !S_ISREG(st.st_mode)) {
        why = got_state ? read_failure::not_regular : read_failure::read_error;
        error = got_state ? 0 : errno;
        close(fd);
        return -1;
    }
    return fd;
}

// Reads into data until end of file or until size bytes are there; got
// counts the bytes read. False on a read error.
bool read_span(int fd, char *data, std::size_t size, std::size_t &got) {
    while (got < size) {
        const ssize_t n = read(fd, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until end of file or until limit bytes are in text. The size fstat
// gave is only a hint: the file may be growing or shrinking meanwhile. The
// first buffer holds one byte more than the hint, so that a file of the size
// it had is read, end of file included, without a second allocation.
bool read_into(int fd, std::string &text, std::size_t limit, off_t size_hint) {
    const std::size_t expected = size_hint > 0 ? static_cast<std::size_t>(size_hint) + 1 : 0;
    text.resize(expected < limit ? expected : limit);
    std::size_t got = 0;
    for (;;) {
        if (!read_span(fd, &text[0], text.size(), got)) return false;
        if (got < text.size() || got >= limit) break;
        const std::size_t grown = text.size() < 4096 ? 4096 : 2 * text.size();
        text.resize(grown < limit ? grown : limit);
    }
    text.resize(got);
    return true;
}

read_result<std::string> read_regular_file(const char *path, std::size_t limit) {
    struct stat st;
    read_failure why;
    int error;
    const int fd = open_regular_file(path, st, why, error);
    if (fd < 0) return {why, error};
    std::string text;
    const bool read_ok = read_into(fd, text, limit, st.st_size);
    const int read_errno = errno;
    close(fd);
    if (!read_ok) return {read_failure::read_error, read_errno};
    return text;
}

}  // namespace

read_result<std::string> read_whole_file(const char *path, std::size_t max_size) {
    // One byte more than allowed tells a file that is too large.
    read_result<std::string> text = read_regular_file(path, max_size + 1);
    if (text && text->size() > max_size) return read_failure::too_large;
    return text;
}

read_result<std::size_t> read_whole_file(const char *path, char *buffer, std::size_t max_size) {
    struct stat st;
    read_failure why;
    int error;
    const int fd = open_regular_file(path, st, why, error);
    if (fd < 0) return {why, error};
    std::size_t got = 0;
    const bool read_ok = read_span(fd, buffer, max_size + 1, got);
    const int read_errno = errno;
    close(fd);
    if (!read_ok) return {read_failure::read_error, read_errno};
    if (got > max_size) return read_failure::too_large;
    return got;
}

read_result<std::string> read_file_start(const char *path, std::size_t size) {
    return read_regular_file(path, size);
}

}  // namespace linear
