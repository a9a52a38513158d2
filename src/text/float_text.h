// Decimal text of the numbers the pages print, without the C library's
// formatted output. On the logger's processor printf("%f") goes through
// multi-precision arithmetic and software floating point, a few thousand
// instructions a value; these writers give the same characters from the
// float's bits with a handful of integer operations.
#ifndef LINEAR_TEXT_FLOAT_TEXT_H
#define LINEAR_TEXT_FLOAT_TEXT_H

#include <cstddef>

namespace linear {

// Most decimals write_fixed takes.
constexpr int fixed_decimals_max = 9;

// Room for any text of write_fixed: a sign, the 39 integer digits of the
// largest float, the point and the decimals.
constexpr std::size_t fixed_text_max = 1 + 39 + 1 + fixed_decimals_max;

// Room for any text of write_int: a sign and ten digits.
constexpr std::size_t int_text_max = 11;

// Writes exactly what printf("%.*f", decimals, (double)value) prints in the
// C locale, decimals 0 to fixed_decimals_max: the exact binary value rounded
// to nearest with ties to even, "-" for every negative sign (-0.000000
// included), "inf" or "-inf", "nan" or "-nan". Returns the end of the text;
// writes no terminating NUL.
char *write_fixed(char *out, float value, int decimals);

// Writes what printf("%d", value) prints; returns the end of the text.
char *write_int(char *out, int value);

}  // namespace linear

#endif
