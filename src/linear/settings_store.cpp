// PLACEHOLDER: not built yet; replaced by the real unit.
#include "settings_store.h"
float in_min[cfg_data_size]; float in_max[cfg_data_size]; float out_min[cfg_data_size]; float out_max[cfg_data_size]; int ch_en[cfg_data_size];
bool read_linear_cfg(bool) { return false; }
bool write_linear_cfg() { return false; }
