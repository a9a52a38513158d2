#include "text/posted_value.h"

#include <cstdlib>
#include <cstring>

#include "text/float_text.h"
#include "text/page_text.h"

namespace linear {

float posted_range_value(const char *posted, float shown) {
    char text[fixed_text_max];
    const std::size_t length = static_cast<std::size_t>(write_fixed(text, shown, fixed_3_decimals) - text);
    if (std::strncmp(posted, text, length) == 0 && posted[length] == '\0') return shown;
    return static_cast<float>(std::atof(posted));
}

}  // namespace linear
