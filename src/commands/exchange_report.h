// What the commands that attach the exchange memory (-r, -v) make of what
// the exchange layer reports: the server segment's notice as page text on
// standard output, a failed call in perror's form on standard error after
// whatever standard output holds, and status 1 when a semaphore call failed,
// since without the exchange lock no image can be copied.
#ifndef LINEAR_COMMANDS_EXCHANGE_REPORT_H
#define LINEAR_COMMANDS_EXCHANGE_REPORT_H

#include "exchange/memory.h"

namespace linear {

// The handler given to the attach sequence: the diagnostic, then status 1.
[[noreturn]] void end_on_exchange_failure(exchange_failure failure);

// Prints what the attach sequence met; ends the process as the handler does
// when a semaphore call failed. True when the memory is usable.
bool report_attach(const attach_result &attached);

}  // namespace linear

#endif
