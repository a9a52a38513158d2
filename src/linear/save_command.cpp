// PLACEHOLDER: not built yet; replaced by the real unit.
#include "commands.h"
int run_save_command(int, char **) { return 0; }
