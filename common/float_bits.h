// A float and its IEEE single-precision bit pattern, both ways: tests, tools,
// fuzz targets and the logger's stand-ins state values and compare results
// as patterns, so that a NaN's payload or a zero's sign counts.
#ifndef FLOAT_BITS_H
#define FLOAT_BITS_H

#include <cstdint>
#include <cstring>

inline std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float from_bits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

#endif
