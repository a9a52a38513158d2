// PLACEHOLDER: not built yet; replaced by the real unit.
#include "device_tables.h"
int read_settings() { return 0; }
