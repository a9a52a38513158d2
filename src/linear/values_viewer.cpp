// PLACEHOLDER: not built yet; replaced by the real unit.
#include "commands.h"
int run_values_viewer() { return 0; }
