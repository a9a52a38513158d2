// The acquisition stand-in's busy images, with which a measurement sees
// every channel cell of the raw image change between two cycles of the
// loop, and the acquire tool that writes them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/memory.h"
#include "logger_exchange.h"
#include "logger_fixture.h"
#include "test_support.h"
#include "float_bits.h"

namespace {

// Slots in float form; odd satellites float, even ones integer.
fixture::cell_forms mixed_forms() {
    fixture::cell_forms forms;
    forms.slot_float = true;
    for (int s = 0; s < fixture::image_sats; ++s) forms.sat_float[s] = s % 2 == 0;
    return forms;
}

// The bits of a channel cell's value: the float pattern, or the 16-bit integer.
uint32_t cell_value_bits(const unsigned char *image, int channel, const fixture::cell_forms &forms) {
    const unsigned char *cell = image + fixture::channel_cell(channel);
    return forms.is_float(channel) ? fixture::get_float_cell_bits(cell) : uint32_t{cell[0]} << 8 | cell[1];
}

TEST(BusyImage, EveryChannelCellDiffersBetweenImageNumbersCloserThanItsPeriod) {
    const fixture::cell_forms forms = mixed_forms();
    struct gap_case {
        uint32_t first;
        uint32_t gap;
        bool integer_cells_differ;  // integer cells repeat every 2^16 images
    };
    const gap_case cases[] = {
        {1, 1, true},           {1000, 2, true},         {0xFFFFFFFFu, 1, true},  // across the counter's wrap
        {12345, 977, true},     {7, 65535, true},        {7, 65536, false},
        {99, 1u << 20, false},  {5, (1u << 25) - 1, false},
    };
    unsigned char a[fixture::image_size];
    unsigned char b[fixture::image_size];
    for (const gap_case &c : cases) {
        fixture::busy_image(c.first, forms, a);
        fixture::busy_image(c.first + c.gap, forms, b);
        for (int channel = 0; channel < fixture::image_channels; ++channel) {
            if (!forms.is_float(channel) && !c.integer_cells_differ) continue;
            EXPECT_NE(cell_value_bits(a, channel, forms), cell_value_bits(b, channel, forms))
                << "images " << c.first << " and " << c.first + c.gap << ", channel " << channel;
        }
    }
}

TEST(BusyImage, FloatValuesLieInTheirRangeAndEveryValueIsInItsCell) {
    const fixture::cell_forms forms = mixed_forms();
    unsigned char image[fixture::image_size];
    for (uint32_t k = 0; k < 4000; ++k) {
        const uint32_t n = k * 1073807u;  // strides over every exponent and the counter's wrap
        fixture::busy_image(n, forms, image);
        for (int channel = 0; channel < fixture::image_channels; ++channel) {
            const unsigned char *cell = image + fixture::channel_cell(channel);
            if (forms.is_float(channel)) {
                const float v = fixture::get_float_cell(cell);
                ASSERT_GE(v, 2.0f) << "image " << n << ", channel " << channel;
                ASSERT_LT(v, 32.0f);
                ASSERT_EQ(fixture::get_float_cell_bits(cell), bits_of(fixture::busy_float(n, channel)));
            } else {
                ASSERT_EQ(fixture::get_int_cell(cell), fixture::busy_int(n, channel));
            }
        }
    }
}

TEST(AcquireTool, BusyModeWritesBusyImagesAndReportsTheirNumberWhenTerminated) {
    fixture::sat_table sats;
    for (int s = 0; s < fixture::image_sats; ++s) sats.sat(s, 1, s % 2 == 0);
    fixture::write_sat_table(sats);
    fixture::write_float_flag("1\n");
    const fixture::cell_forms forms = fixture::forms_from_logger_files();

    const std::string out = "/var/www/acquire.out";
    const pid_t acquire = start_background({build_dir() + "/../host/acquire", "--busy", "--interval-us", "500"}, out);
    ASSERT_GT(acquire, 0);
    unsigned char image[fixture::image_size];
    auto wait_images = [&](uint32_t at_least) {
        for (int tries = 0; tries < 1000; ++tries) {
            if (fixture::segment_exists(linear::t_segment_key) && fixture::open_logger_side()) {
                fixture::read_t_image(image);
                if (fixture::sequence_number(image) >= at_least) return true;
            }
            usleep(10000);
        }
        return false;
    };
    ASSERT_TRUE(wait_images(20));
    ASSERT_EQ(kill(acquire, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(acquire, &status, 0), acquire);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    unsigned long reported = 0;
    char tail[32] = {};
    ASSERT_EQ(std::sscanf(read_file(out).c_str(), "%lu images %31[^\n]", &reported, tail), 2) << read_file(out);
    EXPECT_STREQ(tail, "written");
    // Image numbers start at 1; the signal may come between the write of an
    // image and its count.
    fixture::read_t_image(image);
    const uint32_t last = fixture::sequence_number(image);
    EXPECT_TRUE(last == reported || last == reported + 1) << last << " written, " << reported << " reported";
    unsigned char expected[fixture::image_size];
    fixture::busy_image(last, forms, expected);
    EXPECT_EQ(std::memcmp(image, expected, fixture::image_size), 0);
}

}  // namespace
