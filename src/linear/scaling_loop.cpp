// PLACEHOLDER: not built yet; replaced by the real unit.
#include "commands.h"
int run_scaling_loop() { return 0; }
