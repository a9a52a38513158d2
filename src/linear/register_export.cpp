// PLACEHOLDER: not built yet; replaced by the real unit.
#include "commands.h"
int run_register_export() { return 0; }
