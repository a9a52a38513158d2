// PLACEHOLDER: not built yet; replaced by the real unit.
#include "commands.h"
int run_page_script() { return 0; }
