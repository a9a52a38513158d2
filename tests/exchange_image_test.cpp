// The exchange image: cell offsets, the two cell codecs, and the whole-image
// copies between a process's image and real segments.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exchange/image.h"
#include "logger_exchange.h"
#include "exchange/memory.h"
#include "float_bits.h"

namespace {

using namespace linear;

using bytes4 = std::vector<unsigned char>;

bytes4 cell_of(const unsigned char *c) { return bytes4(c, c + 4); }

TEST(ImageLayout, CellOffsetsOfSlotsAndSatelliteBlocks) {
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
    EXPECT_EQ(read_float_cell(pattern), 58.125004f);

    struct { uint32_t bits; bytes4 cell; } cases[] = {
        {0x3F800000, {0x00, 0x00, 0x3F, 0x80}},
        {0x42688001, {0x80, 0x01, 0x42, 0x68}},
        {0x7FC00001, {0x00, 0x01, 0x7F, 0xC0}},  // a NaN keeps its payload
        {0x80000000, {0x00, 0x00, 0x80, 0x00}},  // negative zero
        {0xFF800000, {0x00, 0x00, 0xFF, 0x80}},
    };
    for (const auto &c : cases) {
        unsigned char cell[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        write_float_cell(cell, from_bits(c.bits));
        EXPECT_EQ(cell_of(cell), c.cell) << std::hex << c.bits;
        EXPECT_EQ(bits_of(read_float_cell(cell)), c.bits);
    }
}

TEST(IntegerCell, BytesZeroAndOneHighFirstBytesTwoAndThreeUntouched) {
    const unsigned char most_negative[4] = {0x80, 0x00, 0x12, 0x34};
    EXPECT_EQ(read_int_cell(most_negative), -32768);
    const unsigned char minus_two[4] = {0xFF, 0xFE, 0x00, 0x00};
    EXPECT_EQ(read_int_cell(minus_two), -2);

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

// The logger's side writes and reads through its own code; the plug-in's
// copies must move all 2000 bytes, in both directions.
TEST(WholeImageCopies, MoveEveryByteBetweenSegmentsAndTheProcessImage) {
    ASSERT_TRUE(fixture::open_logger_side());
    testing::internal::CaptureStdout();
    const attach_result attached = attach_exchange_memory([](exchange_failure) { std::abort(); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(attached.status, attach_status::ok);
    const exchange_memory &memory = attached.memory;
    exchange_image image;
    unsigned char *data_array = image.bytes;
    ASSERT_TRUE(fixture::open_server_side());

    unsigned char t_image[image_size];
    for (int i = 0; i < image_size; ++i) t_image[i] = static_cast<unsigned char>(i * 31 + 7);
    fixture::write_t_image(t_image);
    memory.refresh_from_t(image);
    EXPECT_EQ(std::memcmp(data_array, t_image, image_size), 0);

    for (int i = 0; i < image_size; ++i) data_array[i] = static_cast<unsigned char>(255 - i);
    memory.publish(image);
    unsigned char published[image_size];
    fixture::read_server_image(published);
    EXPECT_EQ(std::memcmp(published, data_array, image_size), 0);

    std::memset(data_array, 0, image_size);
    memory.refresh_from_server(image);
    EXPECT_EQ(std::memcmp(published, data_array, image_size), 0);
    EXPECT_EQ(fixture::semaphore_value(75), 1);  // every copy released the lock
}

}  // namespace
