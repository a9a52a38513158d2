// PLACEHOLDER: not built yet; replaced by the real unit.
#include "device_tables.h"
int read_labels() { return 0; }
int is_float_enabled() { return 1; }
