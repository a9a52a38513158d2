// The logger's float flag file /home/qor/float_enabled: in which form the
// slot channels' values travel through the exchange memory.
#ifndef LINEAR_LOGGER_FILES_FLOAT_FLAG_H
#define LINEAR_LOGGER_FILES_FLOAT_FLAG_H

#include <optional>

namespace linear {

struct float_flag {
    int number = 1;  // as atoi reads the file; a missing file means 1, floats

    // The logger keeps the flag as a signed 16-bit float_enabled: the low
    // 16 bits of the number (65536 gives 0, the integer form).
    short float_enabled() const { return static_cast<short>(number); }
    bool slot_cells_float() const { return float_enabled() != 0; }
};

// The number in the file's first 9 characters (a 9-digit number always
// fits an int; later characters are not read). Nothing when the file
// cannot be opened.
std::optional<float_flag> read_float_flag();

}  // namespace linear

#endif
