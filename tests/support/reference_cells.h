// Reference values for the tests of cells: a set of float bit patterns that
// reaches every class of pattern, and the cell codecs written with the byte
// helpers in the cell's byte order, apart from the codecs under test.
#ifndef REFERENCE_CELLS_H
#define REFERENCE_CELLS_H

#include <cstdint>
#include <random>
#include <vector>

#include "exchange/byte_functions.h"

namespace reference {

// Bit patterns: a stride through all 2^32 patterns, every special class
// around its edges, and random ones.
inline std::vector<uint32_t> float_patterns() {
    std::vector<uint32_t> p;
    for (uint64_t b = 0; b < (uint64_t{1} << 32); b += 4099) p.push_back(static_cast<uint32_t>(b));
    const uint32_t edges[] = {0x00000000, 0x00000001, 0x007FFFFF, 0x00800000, 0x3F800000, 0x4154CCCD,
                              0x477FFF00, 0x47800000, 0x4EFFFFFF, 0x4F000000, 0x7F7FFFFF, 0x7F800000,
                              0x7F800001, 0x7FC00000, 0x7FFFFFFF};
    for (uint32_t e : edges) {
        for (uint32_t d = 0; d < 64; ++d) {
            p.push_back(e + d);
            p.push_back(e - d);
            p.push_back((e + d) | 0x80000000u);
            p.push_back((e - d) | 0x80000000u);
        }
    }
    std::mt19937 random(20240611);
    for (int i = 0; i < 1000000; ++i) p.push_back(static_cast<uint32_t>(random()));
    return p;
}

// Reference codecs: the byte helpers in the cell's byte order.
inline float plain_read_float(const unsigned char *c) { return linear::bytes_to_float(c[2], c[3], c[0], c[1]); }

inline void plain_write_float(unsigned char *c, float value) {
    unsigned char b[4];
    linear::float_to_bytes(b, value);
    c[0] = b[1];
    c[1] = b[0];
    c[2] = b[3];
    c[3] = b[2];
}

inline void plain_write_int(unsigned char *c, int value) {
    c[0] = linear::signed_integer_to_byte_h(value);
    c[1] = linear::signed_integer_to_byte_l(value);
}

}  // namespace reference

#endif
