#include "commands/exchange_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace linear {
namespace {

// Whatever the command printed must come first on a shared terminal or
// file. errno is put back as the call left it before the flush.
void print_diagnostic(const exchange_failure &failure) {
    if (failure.call == nullptr) return;
    errno = failure.error;
    std::fflush(stdout);
    std::perror(failure.call);
}

}  // namespace

void end_on_exchange_failure(exchange_failure failure) {
    print_diagnostic(failure);
    std::exit(1);
}

bool report_attach(const attach_result &attached) {
    switch (attached.notice) {
    case server_notice::none: break;
    case server_notice::not_got: std::fputs("\n\nUnable to get the memory", stdout); break;
    case server_notice::not_attached: std::fputs("\n\nUnable to attach the segment to our data space", stdout); break;
    }
    if (attached.status == attach_status::semaphore_failed) end_on_exchange_failure(attached.failure);
    print_diagnostic(attached.failure);
    return attached.status == attach_status::ok;
}

}  // namespace linear
