// PLACEHOLDER: not built yet; replaced by the real unit.
#include "commands.h"
int run_config_page() { return 0; }
