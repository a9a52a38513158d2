/*
 * Checks that the fixed directories are tmpfs, puts inputs on disk and turns a failed check into
 * an abort; the mount check must come first, because the file functions do not look at where a
 * path lies.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr long tmpfs_magic = 0x01021994;

// A directory that statfs cannot examine counts as not tmpfs.
bool is_tmpfs(const char *dir) {
    struct statfs st;
    return statfs(dir, &st) == 0 && st.f_type == tmpfs_magic;
}

}  // namespace

void fuzz_init_sandbox() {
    if (!is_tmpfs("/home/qor") || !is_tmpfs("/var/www")) {
        std::fprintf(stderr,
                     "fuzz: /home/qor and /var/www are not private tmpfs mounts; "
                     "run the target inside the sandbox (BUILD/sandbox BUILD/fuzz/NAME ...)\n");
        std::exit(2);
    }
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) fuzz_fail("cannot silence standard output");
    close(null_fd);
}

void fuzz_write_file(const char *path, const uint8_t *data, size_t size) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fuzz_fail("cannot create the input file");
    size_t done = 0;
    // A write may take only part of the bytes, so it resumes at done; size 0 skips the loop and
    // leaves an empty file.
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) fuzz_fail("cannot write the input file");
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void fuzz_remove_file(const char *path) { unlink(path); }

void fuzz_fail(const char *what) {
    std::fprintf(stderr, "fuzz: property violated: %s\n", what);
    // The abort signal lets libFuzzer report a crash and keep the input.
    std::abort();
}
