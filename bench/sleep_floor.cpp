// The floor of a process that wakes every 2 ms: the scaling loop's pause
// alone, with no copy and no scaling. bench/cpu_share.sh measures it beside
// the loop.
#include <unistd.h>

int main() {
    for (;;) usleep(2000);
}
