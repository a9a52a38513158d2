#include "text/posted_value.h"

#include <cstdlib>
#include <cstring>

#include "text/float_text.h"
#include "text/page_text.h"

namespace linear {
namespace {

constexpr char range_value_conversion[] = LINEAR_RANGE_VALUE_CONVERSION;
constexpr page_template range_value_field = split_template(range_value_conversion);
static_assert(range_value_field.fields == 1 && range_value_field.piece_length[0] == 0 &&
                  range_value_field.piece_length[1] == 0,
              "the range value's conversion is one field alone");
constexpr int range_value_decimals = fixed_decimals(range_value_field.kind[0]);
static_assert(range_value_decimals >= 0, "the page prints a range value as a float with fixed decimals");

}  // namespace

float posted_range_value(const char *posted, float shown) {
    char text[fixed_text_max];
    const std::size_t length = static_cast<std::size_t>(write_fixed(text, shown, range_value_decimals) - text);
    if (std::strncmp(posted, text, length) == 0 && posted[length] == '\0') return shown;
    return static_cast<float>(std::atof(posted));
}

}  // namespace linear
