// Shared pieces of the fuzz targets. The plug-in's readers take their input
// from fixed paths, so every target writes each input to the real path; the
// targets therefore refuse to run anywhere but inside the sandbox, where
// /home/qor and /var/www are private tmpfs mounts.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

// Aborts with a message unless /home/qor and /var/www are tmpfs mounts, and
// sends the plug-in's standard output (page text) to /dev/null.
void fuzz_init_sandbox();

// Replaces the file at path with exactly the given bytes; aborts on failure.
void fuzz_write_file(const char *path, const uint8_t *data, size_t size);
// Removes the file at path if it exists.
void fuzz_remove_file(const char *path);

// Stops the target with a message: an input broke a property of a reader.
[[noreturn]] void fuzz_fail(const char *what);
#define FUZZ_CHECK(cond) \
    do {                 \
        if (!(cond)) fuzz_fail(#cond); \
    } while (0)

#endif
