#include "logger_files/channel_map.h"

namespace linear {

// All zero, as a missing satellite table reads.
const sat_table channel_map::no_satellites{};

}  // namespace linear
