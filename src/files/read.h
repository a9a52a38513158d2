// Reading the files the plug-in is given. Every reader of the plug-in goes
// through here, so that none of them can block on a FIFO, read for ever from
// a device or take a file of any size: only regular files are read, opened
// without blocking, and never beyond a size the caller names.
#ifndef LINEAR_FILES_READ_H
#define LINEAR_FILES_READ_H

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace linear {

// Why a reader gave nothing.
enum class read_failure : unsigned char {
    none,
    cannot_open,  // the open failed (missing, no permission, ...): error is its errno
    not_regular,  // a folder, a FIFO, a device, a socket
    too_large,    // larger than the size the caller allows
    read_error,   // a read (or the fstat after the open) failed: error is its errno
};

// What a reader gives: the content, or nothing and why, so that a caller
// that reports the failure needs no second look at the file (which may have
// changed meanwhile). Used as the optional it is.
template <class T>
struct read_result : std::optional<T> {
    read_failure failure = read_failure::none;
    int error = 0;  // the errno of the failed call, for cannot_open and read_error

    read_result(T &&value) : std::optional<T>(std::move(value)) {}
    read_result(const T &value) : std::optional<T>(value) {}
    read_result(read_failure why, int errno_value = 0) : failure(why), error(errno_value) {}
};

// The whole content of the regular file at path, when it holds at most
// max_size bytes. Nothing when the path names no regular file or cannot be
// opened, when the file is larger, or when a read fails.
read_result<std::string> read_whole_file(const char *path, std::size_t max_size);

// The same into the caller's buffer, which holds max_size + 1 bytes (the
// last one tells a larger file): the number of bytes read. For a file read
// once and dropped, without an allocation.
read_result<std::size_t> read_whole_file(const char *path, char *buffer, std::size_t max_size);

// The first size bytes of the regular file at path, or all of it when it is
// shorter; the rest of a longer file is not read. Nothing as for
// read_whole_file, except that a longer file is not refused.
read_result<std::string> read_file_start(const char *path, std::size_t size);

}  // namespace linear

#endif
