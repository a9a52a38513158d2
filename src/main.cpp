#include <signal.h>

#include <cstdio>

#include "commands/commands.h"

// Standard output is a pipe to the web host, which stdio would fill 4 KiB
// per write. The pages write through their own buffer (text/page_text.h);
// what goes through stdio (the save command's result, the exchange layer's
// messages) goes out in one write from this one. Static, so nothing is
// allocated, and only the part used is ever resident.
static char stdout_buffer[1 << 16];

int main(int argc, char **argv) {
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    // A write beyond a file-size limit must fail with EFBIG, which every
    // writer checks and rolls back, rather than kill the process part way
    // through an item or a file.
    signal(SIGXFSZ, SIG_IGN);
    return linear::dispatch(argc, argv);
}

// std::terminate's default handler names the pending exception through the
// C++ demangler: some 40 KB of code in a static executable, mapped (and so
// resident) in every command's run, for a plug-in that throws nothing. An
// uncaught exception still ends the process with SIGABRT.
namespace __gnu_cxx {
void __verbose_terminate_handler() { __builtin_abort(); }
}  // namespace __gnu_cxx
