// The bit patterns of NaNs that the plug-in itself makes. IEEE arithmetic
// leaves the sign and payload of a NaN born from ordinary operands (0 / 0,
// inf - inf) to the implementation, and the two arithmetics this plug-in
// runs on choose differently: x86's SSE gives 0xFFC00000, the logger's
// soft-float routines give 0x7FC00000 and also drop the sign when a
// negative NaN is narrowed from double to float (the save command's
// conversion of "-nan"). The logger's bytes are the soft-float ones; these
// tests pin each target's own patterns, so that no faster path of the
// scaling or the save may change them. A NaN that arrives as a raw value is
// passed on with its sign and payload on both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "scaling/scaling_arithmetic.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "settings/save_arguments.h"
#include "test_support.h"
#include "float_bits.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr bool pinned_target = true;
constexpr uint32_t generated_nan = 0xFFC00000u;
constexpr uint32_t narrowed_negative_nan = 0xFFC00000u;
#elif defined(__arm__) && defined(__SOFTFP__)
constexpr bool pinned_target = true;
constexpr uint32_t generated_nan = 0x7FC00000u;
constexpr uint32_t narrowed_negative_nan = 0x7FC00000u;
#else
constexpr bool pinned_target = false;
constexpr uint32_t generated_nan = 0;
constexpr uint32_t narrowed_negative_nan = 0;
#endif

TEST(NanPatterns, ScalingMakesTheTargetsOwnNan) {
    if (!pinned_target) GTEST_SKIP() << "no NaN patterns pinned for this target";
    const float inf = std::numeric_limits<float>::infinity();
    // An empty input range over an empty output range: 0 / 0.
    const float empty_unit = linear::scaling_unit(5.0f, 5.0f, 7.0f, 7.0f);
    EXPECT_EQ(bits_of(empty_unit), generated_nan);
    EXPECT_EQ(bits_of(linear::scale_value(3.0f, 5.0f, empty_unit, 7.0f)), generated_nan);
    // An infinite raw value at an infinite In Min: inf - inf.
    EXPECT_EQ(bits_of(linear::scale_value(inf, inf, 2.0f, 0.0f)), generated_nan);
    // Infinite spans: inf / inf.
    EXPECT_EQ(bits_of(linear::scaling_unit(-inf, inf, -inf, inf)), generated_nan);
}

TEST(NanPatterns, RawNanKeepsItsSignAndPayloadOnEveryTarget) {
    const uint32_t raw[] = {0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0xFFD00001u};
    const float unit = linear::scaling_unit(4.0f, 20.0f, 0.0f, 100.0f);
    for (uint32_t r : raw) {
        SCOPED_TRACE(r);
        EXPECT_EQ(bits_of(linear::scale_value(from_bits(r), 4.0f, unit, 0.0f)), r);
    }
}

// The save command reads its values with atof and narrows them to float.
TEST(NanPatterns, SavedNanTextsGiveTheTargetsBytes) {
    if (!pinned_target) GTEST_SKIP() << "no NaN patterns pinned for this target";
    const char *texts[] = {"nan", "-nan", "NAN", "-NaN"};
    fixture::save_values form;
    for (int field = 0; field < linear::range_field_count; ++field) form.range(0, field, texts[field]);
    ASSERT_EQ(run_plugin(form.args()).status, 0);
    const std::string file = read_file(linear::settings_file_path);
    ASSERT_EQ(file.size(), static_cast<size_t>(linear::settings_file_size));
    auto field = [&](int i) {
        uint32_t b = 0;
        for (int j = 0; j < linear::float_field_size; ++j)
            b = b << 8 | static_cast<unsigned char>(file[linear::settings_field_offset(0, i) + j]);
        return b;
    };
    EXPECT_EQ(field(0), 0x7FC00000u);
    EXPECT_EQ(field(1), narrowed_negative_nan);
    EXPECT_EQ(field(2), 0x7FC00000u);
    EXPECT_EQ(field(3), narrowed_negative_nan);
}

}  // namespace
