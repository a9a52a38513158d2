// The exchange image: cell offsets and the two cell codecs, by their byte
// order and against the byte helpers for every integer cell value and
// millions of float bit patterns (NaNs, infinities, denormals and signed
// zeros included).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "exchange/byte_functions.h"
#include "exchange/image.h"
#include "float_bits.h"
#include "reference_cells.h"

namespace {

using namespace linear;
using namespace reference;

using bytes4 = std::vector<unsigned char>;

// Copies the four bytes into a vector so that EXPECT_EQ compares contents, not addresses, and
// prints the bytes on a mismatch.
bytes4 cell_of(const unsigned char *c) { return bytes4(c, c + 4); }

// Slots are 32 bytes apart, eight 4-byte cells: cell(2, 7) is 12 + 2 * 32 + 7 * 4 = 104. Satellite
// blocks are 36 bytes apart because a 4-byte status precedes their eight cells: status(15) is 108
// + 15 * 36 = 648.
TEST(ImageLayout, SlotCellsAndSatelliteBlocksLieAtTheLoggersOffsets) {
    EXPECT_EQ(slot_cells.cell(0, 0), 12);
    EXPECT_EQ(slot_cells.cell(1, 0), 44);
    EXPECT_EQ(slot_cells.cell(2, 7), 104);
    EXPECT_EQ(sat_blocks.status(0), 108);
    EXPECT_EQ(sat_blocks.cell(0, 0), 112);
    EXPECT_EQ(sat_blocks.cell(1, 0), 148);
    EXPECT_EQ(sat_blocks.status(15), 648);
    EXPECT_EQ(sat_blocks.cell(15, 7), 680);
    EXPECT_EQ(sat_blocks_end, 684);
    EXPECT_EQ(slot_cells.capacity(), 8);
    EXPECT_EQ(sat_blocks.capacity(), 8);
    // The formula in channel-index terms agrees for every satellite channel.
    for (int i = 24; i < 152; ++i) EXPECT_EQ(sat_blocks.cell((i - 24) / 8, (i - 24) % 8), 112 + 36 * ((i - 24) / 8) + 4 * ((i - 24) % 8));
}

TEST(FloatCell, LowOrderWordFirstEachWordHighByteFirst) {
    const unsigned char one[4] = {0x00, 0x00, 0x3F, 0x80};
    const unsigned char minus_two[4] = {0x00, 0x00, 0xC0, 0x00};
    const unsigned char pattern[4] = {0x80, 0x01, 0x42, 0x68};  // 0x42688001
    EXPECT_EQ(read_float_cell(one), 1.0f);
    EXPECT_EQ(read_float_cell(minus_two), -2.0f);
    // The lowest bit of 0x42688001 is worth 2^-18 here, so a reader that lost byte 1 would return
    // 58.125 and fail.
    EXPECT_EQ(read_float_cell(pattern), 58.125004f);

    struct { uint32_t bits; bytes4 cell; } cases[] = {
        {0x3F800000, {0x00, 0x00, 0x3F, 0x80}},
        {0x42688001, {0x80, 0x01, 0x42, 0x68}},
        {0x7FC00001, {0x00, 0x01, 0x7F, 0xC0}},  // a NaN keeps its payload
        {0x80000000, {0x00, 0x00, 0x80, 0x00}},  // negative zero
        {0xFF800000, {0x00, 0x00, 0xFF, 0x80}},
    };
    for (const auto &c : cases) {
        // No expected cell contains 0xEE, so a byte left unwritten shows up.
        unsigned char cell[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        write_float_cell(cell, from_bits(c.bits));
        EXPECT_EQ(cell_of(cell), c.cell) << std::hex << c.bits;
        // Compared as bits, because a NaN never equals itself and negative zero equals zero as
        // floats.
        EXPECT_EQ(bits_of(read_float_cell(cell)), c.bits);
    }
}

TEST(IntegerCell, BytesZeroAndOneHighFirstBytesTwoAndThreeUntouched) {
    // Bytes 2 and 3 are nonzero here, so a reader that let them into the value would fail.
    const unsigned char most_negative[4] = {0x80, 0x00, 0x12, 0x34};
    EXPECT_EQ(read_int_cell(most_negative), -32768);
    const unsigned char minus_two[4] = {0xFF, 0xFE, 0x00, 0x00};
    EXPECT_EQ(read_int_cell(minus_two), -2);

    // Wide values keep their low 16 bits and are not clamped: 70000 is 0x11170 and stores 0x1170.
    struct { int value; bytes4 cell; } cases[] = {
        {5, {0x00, 0x05, 0xAB, 0xCD}},     {-2, {0xFF, 0xFE, 0xAB, 0xCD}},
        {40000, {0x9C, 0x40, 0xAB, 0xCD}}, {70000, {0x11, 0x70, 0xAB, 0xCD}},
        {INT32_MAX, {0xFF, 0xFF, 0xAB, 0xCD}},
    };
    for (const auto &c : cases) {
        unsigned char cell[4] = {0x12, 0x34, 0xAB, 0xCD};
        write_int_cell(cell, c.value);
        EXPECT_EQ(cell_of(cell), c.cell) << c.value;
    }
}

TEST(FloatCellCodec, SameBitsAsTheByteHelpersForEveryPatternClass) {
    for (uint32_t bits : float_patterns()) {
        const float value = from_bits(bits);
        unsigned char fast[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // The two fills differ, so a byte that neither writer sets cannot compare equal.
        unsigned char plain[4] = {0x11, 0x11, 0x11, 0x11};
        write_float_cell(fast, value);
        plain_write_float(plain, value);
        ASSERT_EQ(std::memcmp(fast, plain, 4), 0) << std::hex << bits;
        ASSERT_EQ(bits_of(read_float_cell(plain)), bits_of(plain_read_float(plain))) << std::hex << bits;
        // Ties both codecs to the original bits; agreeing with each other on a wrong value is not
        // enough.
        ASSERT_EQ(bits_of(read_float_cell(plain)), bits) << std::hex << bits;
    }
}

TEST(IntegerCellCodec, EveryCellValueAndWideValuesGiveTheHelpersBytes) {
    for (int h = 0; h < 256; ++h) {
        for (int l = 0; l < 256; ++l) {
            const unsigned char cell[4] = {static_cast<unsigned char>(h), static_cast<unsigned char>(l), 0xAB, 0xCD};
            ASSERT_EQ(read_int_cell(cell), bytes_to_signed_integer(cell[0], cell[1])) << h << ' ' << l;
        }
    }
    std::vector<int> values;
    // Crosses several multiples of 65536 on either side of zero, where the stored 16 bits wrap.
    for (int v = -300000; v <= 300000; ++v) values.push_back(v);
    for (int v : {INT32_MIN, INT32_MIN + 1, INT32_MIN + 255, INT32_MIN + 256, INT32_MIN + 65535, INT32_MIN + 65536,
                  INT32_MAX, INT32_MAX - 1, INT32_MAX - 255, INT32_MAX - 65536})
        values.push_back(v);
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 1000000; ++i) values.push_back(static_cast<int>(static_cast<uint32_t>(random())));
    for (int v : values) {
        // Both cells start alike, unlike in the float test, because bytes 2 and 3 keep their fill
        // and memcmp covers them too.
        unsigned char fast[4] = {0x12, 0x34, 0xAB, 0xCD};
        unsigned char plain[4] = {0x12, 0x34, 0xAB, 0xCD};
        write_int_cell(fast, v);
        plain_write_int(plain, v);
        ASSERT_EQ(std::memcmp(fast, plain, 4), 0) << v;
    }
}

}  // namespace
