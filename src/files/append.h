// Appending whole items to a file that others read: the logger's register
// table and data dictionary. Each item reaches the file in full or not at
// all; an item whose write fails is cut off the file again.
#ifndef LINEAR_FILES_APPEND_H
#define LINEAR_FILES_APPEND_H

#include <cstddef>

namespace linear {

class append_file {
public:
    // Opens path for appending, creating it (0666 less the umask) when it
    // is missing. Only a regular file is opened, and the open never waits:
    // a FIFO or a device is a file that cannot be opened.
    explicit append_file(const char *path);
    append_file(const append_file &) = delete;
    append_file &operator=(const append_file &) = delete;
    ~append_file();

    bool is_open() const { return fd_ >= 0; }

    // Appends size bytes; false, with the file cut back to its size before
    // the item, when they could not all be written.
    bool append(const void *bytes, std::size_t size);

    // Closes the file; true when it was open, every append succeeded and
    // the close did too.
    bool close();

private:
    int fd_ = -1;
    bool ok_ = true;
};

}  // namespace linear

#endif
