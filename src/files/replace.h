// Replacing files whole. A file the plug-in writes is normally not changed in
// place: its new content goes to a temporary file beside it, written,
// flushed to disk and given the file's owner, group and mode, and only then
// renamed over the file, so that a kill or a power loss at any point leaves
// either the old or the new content. Where no temporary may be made beside
// the file (its folder refuses this saver) or the temporary could not take
// the file's owner and group, the file is written in place instead, which
// keeps everything the file has: the only way such a save can work at all. A
// set of files is prepared first and committed together, so that a failure
// while preparing any of them changes none.
#ifndef LINEAR_FILES_REPLACE_H
#define LINEAR_FILES_REPLACE_H

#include <limits.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace linear {

// The kernel's boot id in hex digits, as temporary files carry it.
constexpr std::size_t boot_id_length = 32;

// The mode a replaced file gets.
struct file_mode {
    enum rule_kind {
        plain_new,      // what a plain new file gets: 0666 less the umask
        keep_existing,  // the existing file's mode; plain_new when there is none
        exact,          // bits, whatever the umask
    };
    rule_kind rule;
    mode_t bits;
};

constexpr file_mode plain_new_file_mode{file_mode::plain_new, 0};
constexpr file_mode existing_file_mode{file_mode::keep_existing, 0};
constexpr file_mode exact_file_mode(mode_t bits) { return {file_mode::exact, bits}; }

// Files replaced together. Nothing is visible before commit(); what was
// prepared and not committed is removed when the set ends.
class replacement_set {
public:
    static constexpr int capacity = 3;

    replacement_set() = default;
    replacement_set(const replacement_set &) = delete;
    replacement_set &operator=(const replacement_set &) = delete;
    ~replacement_set();

    // Prepares the replacement of path by size bytes: the temporary file is
    // written whole, synced and given the existing file's owner and group
    // (where this saver may set them) and then its mode. Where the folder
    // refuses the temporary (EACCES, EPERM) or the owner and group cannot be
    // kept, an existing regular file is opened for an in-place write at
    // commit instead; any other failure (a full disk, a read-only mount)
    // leaves the file as it is. A path that is a symbolic
    // link to a regular file is replaced at the link's target, in the
    // target's folder, so the link stays. A FIFO, a device or a link to one
    // is replaced like a missing file. False when any step fails, the path
    // is a folder, or the regular file may not be written; the set then
    // commits nothing.
    bool prepare(const char *path, const void *bytes, std::size_t size, file_mode mode);

    // Writes the files to be written in place, in the order prepared
    // (overwritten from the start, cut to their new size, synced), then
    // renames every temporary over its target, in the order prepared, and
    // syncs their folders. The in-place writes go first because they are
    // the ones that can fail halfway: when one fails, no file has been
    // replaced. False when nothing was prepared, a prepare failed, or a
    // write or a rename failed; the files before the failing one are
    // written by then, the failing one is whole and old when its rename
    // failed, or may hold part of the new content when its in-place write
    // failed, the rest are as they were.
    bool commit();

private:
    struct entry {
        char target[PATH_MAX];
        char temp[PATH_MAX];  // "" for a file written in place
        // The temporary, held open (and locked) until the set ends, so that
        // no other writer takes it for a dead writer's; or the target, open
        // for its in-place write.
        int fd;
        std::string in_place;  // the content of a file written in place
    };
    entry entries_[capacity];
    char boot_[boot_id_length + 1];  // the boot id's hex digits, "" when unknown
    int count_ = 0;
    bool failed_ = false;
    bool committed_ = false;
};

// A set of one file: prepare and commit.
bool replace_file(const char *path, const void *bytes, std::size_t size, file_mode mode);

}  // namespace linear

#endif
