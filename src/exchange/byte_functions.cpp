/*
 * Converts floats and signed 16-bit words to and from bytes by shifts and arithmetic on values, so
 * results do not depend on the host's byte order; a buffer filled by float_to_bytes goes back
 * through bytes_to_float with its indexes in the order 3, 2, 1, 0.
 */
#include "exchange/byte_functions.h"

#include <cstdint>
#include <cstring>

namespace linear {

unsigned char *float_to_bytes(unsigned char *float_conv, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    float_conv[0] = static_cast<unsigned char>(bits);
    float_conv[1] = static_cast<unsigned char>(bits >> 8);
    float_conv[2] = static_cast<unsigned char>(bits >> 16);
    float_conv[3] = static_cast<unsigned char>(bits >> 24);
    return float_conv;
}

float bytes_to_float(unsigned char HH, unsigned char HL, unsigned char LH, unsigned char LL) {
    const uint32_t bits = (uint32_t{HH} << 24) | (uint32_t{HL} << 16) | (uint32_t{LH} << 8) | LL;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int bytes_to_signed_integer(unsigned char H, unsigned char L) {
    const int value = H * 256 + L;
    // Bytes FF FE give 65534, hence -2.
    return value <= 32767 ? value : value - 65536;
}

unsigned char signed_integer_to_byte_h(int value) {
    // Computed in 64 bits so that values near INT_MAX cannot overflow.
    long long v = value;
    // -2 becomes 65534, high byte 255; -65537 becomes -1, whose quotient is 0.
    if (v < 0) v += 65536;
    return static_cast<unsigned char>((v / 256) & 0xFF);
}

unsigned char signed_integer_to_byte_l(int value) {
    return static_cast<unsigned char>(static_cast<unsigned>(value) & 0xFFu);
}

}  // namespace linear
