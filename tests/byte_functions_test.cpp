#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "exchange/byte_functions.h"
#include "float_bits.h"

namespace {

using namespace linear;

TEST(BytesToSignedInteger, HighByteFirstGivesTheSigned16BitValue) {
    struct { unsigned char h, l; int want; } cases[] = {
        {0x7F, 0xFF, 32767}, {0x80, 0x00, -32768}, {0xFF, 0xFF, -1}, {0x00, 0x00, 0}, {0xFF, 0x38, -200}};
    for (auto c : cases) EXPECT_EQ(bytes_to_signed_integer(c.h, c.l), c.want) << c.want;
}

TEST(SignedIntegerToBytes, HighByteFollowsTheTruncatingRule) {
    // Bits 8 to 15 of -70000 are 0xEE, but 0xEF is wanted: -70000 / 256 cut toward zero is -273,
    // whose low byte is 0xEF.
    struct { int value; unsigned char h, l; } cases[] = {
        {-1, 0xFF, 0xFF},     {-32768, 0x80, 0x00}, {32767, 0x7F, 0xFF}, {40000, 0x9C, 0x40},
        {70000, 0x11, 0x70},  {-70000, 0xEF, 0x90}, {0, 0x00, 0x00},     {2147483647, 0xFF, 0xFF},
        {-2147483647 - 1, 0x00, 0x00}};
    for (auto c : cases) {
        EXPECT_EQ(signed_integer_to_byte_h(c.value), c.h) << c.value;
        EXPECT_EQ(signed_integer_to_byte_l(c.value), c.l) << c.value;
    }
}

TEST(FloatBytes, ReadHighByteFirstWrittenLowByteFirstAndRoundTripBitForBit) {
    EXPECT_EQ(bytes_to_float(0x3F, 0x80, 0x00, 0x00), 1.0f);
    EXPECT_EQ(bytes_to_float(0xC0, 0x00, 0x00, 0x00), -2.0f);
    EXPECT_EQ(bits_of(bytes_to_float(0x7F, 0xC0, 0x00, 0x00)), 0x7FC00000u);

    unsigned char b[4];
    EXPECT_EQ(float_to_bytes(b, 1.0f), b);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x00);
    EXPECT_EQ(b[2], 0x80);
    EXPECT_EQ(b[3], 0x3F);

    const uint32_t patterns[] = {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u,
                                 0x7FC00001u, 0x4154CCCDu, 0x00000001u, 0xFFFFFFFFu};
    for (uint32_t p : patterns) {
        float_to_bytes(b, from_bits(p));
        EXPECT_EQ(bits_of(bytes_to_float(b[3], b[2], b[1], b[0])), p) << std::hex << p;
    }
}

}  // namespace
