// The list parser and the text-field conversions.
#include "satellite_config/text_lists.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace linear {

// Cuts '?'-separated text into fixed-width fields and converts between such fields and integers,
// keeping no state between calls.
void split_list(const char *line_argument, char *first, std::size_t count, std::size_t width) {
    const char *c = line_argument ? line_argument : "";
    for (std::size_t i = 0; i < count; ++i) {
        char *field = first + i * width;
        std::size_t length = 0;
        // Skips the excess of an overlong field too, so it cannot spill into the next: with width
        // 4, "1234?5" gives "123" and "5".
        for (; *c != '\0' && *c != '?'; ++c)
            if (length < width - 1) field[length++] = *c;
        field[length] = '\0';
        // At the end of the text c stays on the terminator, so the remaining fields come out
        // empty.
        if (*c == '?') ++c;
    }
}

int field_value(const text_field &field) {
    char text[text_field_size];
    const std::size_t length = strnlen(field.data(), text_field_size - 1);
    std::memcpy(text, field.data(), length);
    text[length] = '\0';
    return std::atoi(text);
}

// Wraps modulo 256: "300" gives 44, "-1" gives 255.
unsigned char field_byte(const text_field &field) { return static_cast<unsigned char>(field_value(field) & 0xFF); }

void print_field(text_field &field, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    // The cut can change the value: 1234 becomes "123", -100 becomes "-10".
    const std::size_t length = strnlen(text, text_field_size - 1);
    std::memcpy(field.data(), text, length);
    field[length] = '\0';
}

int text_to_int(const char *text) {
    const long v = std::strtol(text ? text : "", nullptr, 10);
    // Matters where long is wider than int; otherwise strtol has already saturated.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace linear
