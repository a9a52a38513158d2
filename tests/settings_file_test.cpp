// The settings file's two forms, what short and missing files read as, and
// the atomic replacement of the file. Runs in the sandbox: the fixed path
// /var/www/plug-in/cfg/linear.cfg is private to each test.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "logger_fixture.h"
#include "files/paths.h"
#include "files/replace.h"
#include "settings/settings_file.h"
#include "test_support.h"
#include "float_bits.h"

namespace {

using namespace linear;

const std::string cfg_folder = "/var/www/plug-in/cfg";

// The settings under test: what the last read gave, what the next write
// stores. A read that gives nothing leaves zeros, as every command takes it.
linear_settings tables;
auto &in_min = tables.in_min;
auto &in_max = tables.in_max;
auto &out_min = tables.out_min;
auto &out_max = tables.out_max;
auto &ch_en = tables.ch_en;

bool read_linear_cfg(bool recognise_legacy) {
    const std::optional<linear_settings> read = read_settings_file(recognise_legacy);
    tables = read.value_or(linear_settings{});
    return read.has_value();
}

bool write_linear_cfg() {
    replacement_set files;
    return prepare_settings_file(files, tables) && files.commit();
}

void fill_tables(float value, int enable) {
    for (int k = 0; k < channel_count; ++k) {
        in_min[k] = in_max[k] = out_min[k] = out_max[k] = value;
        ch_en[k] = enable;
    }
}

// Values no file holds, so that a read that leaves an entry alone is seen.
void poison_tables() { fill_tables(777.0f, 77); }

void expect_channel(int k, float a, float b, float c, float d, int enable) {
    EXPECT_EQ(bits_of(in_min[k]), bits_of(a)) << "in_min " << k;
    EXPECT_EQ(bits_of(in_max[k]), bits_of(b)) << "in_max " << k;
    EXPECT_EQ(bits_of(out_min[k]), bits_of(c)) << "out_min " << k;
    EXPECT_EQ(bits_of(out_max[k]), bits_of(d)) << "out_max " << k;
    EXPECT_EQ(ch_en[k], enable) << "ch_en " << k;
}

void expect_channels_zero(int from, int to) {
    for (int k = from; k < to; ++k) expect_channel(k, 0.0f, 0.0f, 0.0f, 0.0f, 0);
}

// A legacy-form file: channel 0 In Min FF FB (-5), In Max 00 14 (20),
// Out Min 80 00 (-32768), Out Max 7F FF (32767), enabled; channel 15 with
// 1, 2, 3, 4 and enable byte 2; padded to the given size.
std::string legacy_file(size_t size) {
    std::string b(size, '\0');
    const unsigned char ch0[8] = {0xFF, 0xFB, 0x00, 0x14, 0x80, 0x00, 0x7F, 0xFF};
    const unsigned char ch15[8] = {0, 1, 0, 2, 0, 3, 0, 4};
    for (int i = 0; i < 8; ++i) {
        if (static_cast<size_t>(i) < size) b[i] = static_cast<char>(ch0[i]);
        if (static_cast<size_t>(120 + i) < size) b[120 + i] = static_cast<char>(ch15[i]);
    }
    if (size > 128) b[128] = 1;
    if (size > 143) b[143] = 2;
    return b;
}

std::vector<std::string> folder_entries(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Every test starts from an empty, writable settings folder, also when the
// tests of this file share one sandbox.
void reset_settings_folder() {
    shell("umount /var/www/plug-in/cfg 2>/dev/null; umount /var/www/plug-in/cfg 2>/dev/null; "
          "mkdir -p /var/www/plug-in/cfg && rm -f /var/www/plug-in/cfg/*");
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { reset_settings_folder(); }
};

TEST_F(SettingsStore, CurrentFormDecodesBigEndianFloatsAndEnableBytes) {
    // The file of channel 0 = 4.0, 20.0, 0.0, 100.0, enabled, written byte
    // by byte; channel 151 carries -1.5 and enable byte 255.
    std::string b(settings_file_size, '\0');
    const unsigned char head[16] = {0x40, 0x80, 0, 0, 0x41, 0xA0, 0, 0, 0, 0, 0, 0, 0x42, 0xC8, 0, 0};
    std::memcpy(&b[0], head, sizeof head);
    const unsigned char minus_1_5[4] = {0xBF, 0xC0, 0, 0};
    std::memcpy(&b[settings_field_offset(151, out_max_field)], minus_1_5, 4);
    b[enable_flag_offset(0)] = 1;
    b[enable_flag_offset(151)] = static_cast<char>(0xFF);
    for (bool legacy : {true, false}) {
        fixture::write_file(settings_file_path, b);
        poison_tables();
        EXPECT_TRUE(read_linear_cfg(legacy));
        expect_channel(0, 4.0f, 20.0f, 0.0f, 100.0f, 1);
        expect_channel(151, 0.0f, 0.0f, 0.0f, -1.5f, 255);
        expect_channels_zero(1, 151);
    }
}

TEST_F(SettingsStore, LegacyFormOnlyWhenRecognisedAndNoLongerThanIt) {
    fixture::write_file(settings_file_path, legacy_file(legacy_size));
    poison_tables();
    EXPECT_TRUE(read_linear_cfg(true));
    expect_channel(0, -5.0f, 20.0f, -32768.0f, 32767.0f, 1);
    expect_channel(15, 1.0f, 2.0f, 3.0f, 4.0f, 2);
    // Channels beyond the legacy form are zero, whatever was read before.
    expect_channels_zero(16, channel_count);

    // The scaling loop does not recognise the legacy form: the same bytes
    // decode as the current form, the missing bytes as zero.
    poison_tables();
    EXPECT_TRUE(read_linear_cfg(false));
    expect_channel(0, from_bits(0xFFFB0014u), from_bits(0x80007FFFu), 0.0f, 0.0f, 0);
    expect_channel(7, 0.0f, 0.0f, from_bits(0x00010002u), from_bits(0x00030004u), 0);  // legacy channel 15
    expect_channel(8, from_bits(0x01000000u), 0.0f, 0.0f, from_bits(0x00000002u), 0);  // legacy enables
    expect_channels_zero(9, channel_count);
}

TEST_F(SettingsStore, FileLengthChoosesTheForm) {
    struct {
        size_t size;
        bool legacy_expected;
    } cases[] = {{legacy_size, true}, {legacy_size + 1, false}, {100, true},
                 {1, true},           {0, true},                {settings_file_size - 1, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.size);
        fixture::write_file(settings_file_path, legacy_file(c.size));
        poison_tables();
        EXPECT_TRUE(read_linear_cfg(true));
        if (c.legacy_expected) {
            // Bytes a short legacy file does not supply read as zero.
            const float want0 = c.size >= 2 ? -5.0f : c.size == 1 ? -256.0f : 0.0f;
            EXPECT_EQ(in_min[0], want0);
            EXPECT_EQ(ch_en[0], c.size > 128 ? 1 : 0);
            EXPECT_EQ(ch_en[15], c.size > 143 ? 2 : 0);
            EXPECT_EQ(in_max[15], c.size >= 124 ? 2.0f : 0.0f);
            EXPECT_EQ(ch_en[16], 0);
        } else {
            EXPECT_EQ(bits_of(in_min[0]), 0xFFFB0014u);
            EXPECT_EQ(ch_en[0], 0);
            expect_channels_zero(9, channel_count);
        }
    }
}

TEST_F(SettingsStore, ShortCurrentFileReadsMissingBytesAsZero) {
    fixture::linear_settings s;
    for (int k = 0; k < channel_count; ++k) s.channel(k, 1.0f + k, 2.0f, 3.0f, 4.0f, 1);
    const std::string whole = s.bytes();
    // 200 bytes: channels 0-11 whole, channel 12 up to In Max, no enables.
    fixture::write_file(settings_file_path, whole.substr(0, 200));
    poison_tables();
    EXPECT_TRUE(read_linear_cfg(false));
    for (int k = 0; k < 12; ++k) expect_channel(k, 1.0f + k, 2.0f, 3.0f, 4.0f, 0);
    expect_channel(12, 13.0f, 2.0f, 0.0f, 0.0f, 0);
    expect_channels_zero(13, channel_count);

    // Everything but the last enable byte.
    fixture::write_file(settings_file_path, whole.substr(0, settings_file_size - 1));
    EXPECT_TRUE(read_linear_cfg(true));
    EXPECT_EQ(ch_en[150], 1);
    EXPECT_EQ(ch_en[151], 0);
}

TEST_F(SettingsStore, BytesBeyondTheCurrentFormAreIgnored) {
    fixture::linear_settings s;
    s.channel(151, 5.0f, 6.0f, 7.0f, 8.0f, 3);
    fixture::write_file(settings_file_path, s.bytes() + std::string(500, '\xFF'));
    poison_tables();
    EXPECT_TRUE(read_linear_cfg(true));
    expect_channel(151, 5.0f, 6.0f, 7.0f, 8.0f, 3);
    expect_channels_zero(0, 151);
}

TEST_F(SettingsStore, MissingFileGivesZerosAndFalse) {
    for (bool legacy : {true, false}) {
        poison_tables();
        EXPECT_FALSE(read_linear_cfg(legacy));
        expect_channels_zero(0, channel_count);
    }
}

TEST_F(SettingsStore, WriteThenReadIsBitIdentical) {
    const uint32_t patterns[] = {0x00000000u, 0x80000000u, 0x7FC00001u, 0xFFC00000u, 0x7F800000u,
                                 0xFF800000u, 0x00000001u, 0x7F7FFFFFu, 0x3DCCCCCDu, 0xC2F6E979u};
    const int enables[] = {0, 1, 2, 255, 256, 257, -1, 1023};
    for (int k = 0; k < channel_count; ++k) {
        in_min[k] = from_bits(patterns[k % 10]);
        in_max[k] = from_bits(patterns[(k + 3) % 10]);
        out_min[k] = from_bits(patterns[(k + 5) % 10]);
        out_max[k] = from_bits(patterns[(k + 7) % 10] ^ static_cast<uint32_t>(k));
        ch_en[k] = enables[k % 8];
    }
    ASSERT_TRUE(write_linear_cfg());
    const std::string file = read_file(settings_file_path);
    ASSERT_EQ(file.size(), static_cast<size_t>(settings_file_size));
    // In Min of channel 2 (0x7FC00001) is stored most significant byte first.
    EXPECT_EQ(file.substr(32, 4), std::string("\x7F\xC0\x00\x01", 4));
    EXPECT_EQ(folder_entries(cfg_folder), std::vector<std::string>{"linear.cfg"});

    poison_tables();
    ASSERT_TRUE(read_linear_cfg(false));
    for (int k = 0; k < channel_count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bits_of(in_min[k]), patterns[k % 10]);
        EXPECT_EQ(bits_of(in_max[k]), patterns[(k + 3) % 10]);
        EXPECT_EQ(bits_of(out_min[k]), patterns[(k + 5) % 10]);
        EXPECT_EQ(bits_of(out_max[k]), patterns[(k + 7) % 10] ^ static_cast<uint32_t>(k));
        EXPECT_EQ(ch_en[k], enables[k % 8] & 0xFF);
    }
}

TEST_F(SettingsStore, WriteReplacesAnyEarlierFileWhole) {
    // A longer file (or a legacy one) is replaced by exactly the current form.
    fixture::write_file(settings_file_path, std::string(5000, '\x11'));
    fill_tables(0.0f, 0);
    ch_en[3] = 1;
    ASSERT_TRUE(write_linear_cfg());
    std::string want(settings_file_size, '\0');
    want[enable_flags_offset + 3] = 1;
    EXPECT_EQ(read_file(settings_file_path), want);
    struct stat st;
    ASSERT_EQ(stat(settings_file_path, &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "the mode a plain new file gets";
    EXPECT_EQ(folder_entries(cfg_folder), std::vector<std::string>{"linear.cfg"});
}

// A failed write leaves the earlier file whole and no temporary behind.
TEST_F(SettingsStore, FailedWriteLeavesTheOldFileWhole) {
    fixture::linear_settings old;
    old.channel(0, 4.0f, 20.0f, 0.0f, 100.0f, 1);
    const std::string old_bytes = old.bytes();
    for (const auto &c : settings_folder_faults) {
        SCOPED_TRACE(c.what);
        reset_settings_folder();
        fixture::write_settings(old);
        ASSERT_EQ(shell(c.setup), 0);
        const auto before = folder_entries(cfg_folder);
        fill_tables(9.0f, 1);
        EXPECT_FALSE(write_linear_cfg());
        EXPECT_EQ(folder_entries(cfg_folder), before) << "no temporary file left";
        if (file_exists(settings_file_path)) {
            EXPECT_EQ(read_file(settings_file_path), old_bytes);
        }
    }
}

}  // namespace
