#include <signal.h>

#include <cstdio>

#include "commands/commands.h"

// Standard output is a pipe to the web host, which stdio would fill 4 KiB
// per write: the configuration page (about 170 KB with every module present)
// then costs some forty writes and as many wake-ups of the reader. One 64 KiB
// buffer makes it three. Static, so nothing is allocated.
static char stdout_buffer[1 << 16];

int main(int argc, char **argv) {
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    // A write beyond a file-size limit must fail with EFBIG, which every
    // writer checks and rolls back, rather than kill the process part way
    // through an item or a file.
    signal(SIGXFSZ, SIG_IGN);
    return linear::dispatch(argc, argv);
}
