// The scaling loop seen from outside: linear.cgi -r runs in the background
// against the logger's side of the exchange memory; the test writes a T image
// and compares the published image byte for byte.
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exchange_harness.h"
#include "exchange/memory.h"
#include "logger_exchange.h"
#include "logger_fixture.h"
#include "commands/scaling_loop.h"
#include "test_support.h"
#include "float_bits.h"

namespace {

using namespace linear;

constexpr uint32_t f_12 = 0x41400000, f_13_3 = 0x4154CCCD, f_4 = 0x40800000, f_20 = 0x41A00000;
constexpr uint32_t f_50 = 0x42480000, f_0 = 0, f_100 = 0x42C80000, f_3 = 0x40400000;
constexpr uint32_t f_7 = 0x40E00000, f_5 = 0x40A00000, f_1 = 0x3F800000;
constexpr uint32_t f_pos_inf = 0x7F800000, f_neg_inf = 0xFF800000, f_nan_in = 0x7FC00001;
constexpr uint32_t f_58_125004 = 0x42688001;

enum expectation { BITS, A_NAN, INT_BYTES, PASS };

// One channel of the table fed to one run of the loop. For a float cell, raw
// is the bit pattern written; for an integer cell, the signed value of bytes
// 0-1 (bytes 2-3 are filler that must survive). want is the published float
// bit pattern (BITS) or the published bytes 0-1, high first (INT_BYTES).
struct cell_case {
    const char *what;
    int channel;
    float in_min, in_max, out_min, out_max;
    int enable;
    uint32_t raw;
    expectation expect;
    uint32_t want;
};

// A T image whose every byte is filler, then the raw value of each case.
std::vector<unsigned char> t_image_for(const std::vector<cell_case> &cases, const fixture::cell_forms &forms,
                                       uint32_t marker) {
    std::vector<unsigned char> image(fixture::image_size);
    for (int i = 0; i < fixture::image_size; ++i) image[i] = static_cast<unsigned char>(i * 37 + 11);
    for (const auto &c : cases) {
        unsigned char *cell = image.data() + fixture::channel_cell(c.channel);
        if (forms.is_float(c.channel)) {
            fixture::put_float_cell(cell, from_bits(c.raw));
        } else {
            fixture::put_int_cell(cell, static_cast<int>(static_cast<int32_t>(c.raw)));
        }
    }
    harness::mark(image.data(), marker);
    return image;
}

fixture::linear_settings settings_for(const std::vector<cell_case> &cases) {
    fixture::linear_settings s;
    for (const auto &c : cases) s.channel(c.channel, c.in_min, c.in_max, c.out_min, c.out_max, c.enable);
    return s;
}

std::string expected_trace(const fixture::linear_settings &s) {
    std::string t;
    char item[64];
    for (int k = 0; k < 152; ++k) {
        std::snprintf(item, sizeof item, "InMin %f ", static_cast<double>(s.in_min[k]));
        t += item;
        std::snprintf(item, sizeof item, "InMax %f ", static_cast<double>(s.in_max[k]));
        t += item;
        std::snprintf(item, sizeof item, "OutMin %f ", static_cast<double>(s.out_min[k]));
        t += item;
        std::snprintf(item, sizeof item, "OutMax %f ", static_cast<double>(s.out_max[k]));
        t += item;
    }
    for (int k = 0; k < 152; ++k) {
        std::snprintf(item, sizeof item, "Ch_en%d %d ", k, s.ch_en[k] & 0xFF);
        t += item;
    }
    return t;
}

// Checks every case, then that every other byte is the T image's.
void expect_published(const std::vector<cell_case> &cases, const fixture::cell_forms &forms,
                      const std::vector<unsigned char> &t_image, const unsigned char *published) {
    std::vector<unsigned char> expected = t_image;
    for (const auto &c : cases) {
        const int at = fixture::channel_cell(c.channel);
        const unsigned char *cell = published + at;
        SCOPED_TRACE(std::string(c.what) + " (channel " + std::to_string(c.channel) + ")");
        switch (c.expect) {
        case BITS:
            ASSERT_TRUE(forms.is_float(c.channel));
            EXPECT_EQ(fixture::get_float_cell_bits(cell), c.want) << std::hex << fixture::get_float_cell_bits(cell);
            fixture::put_float_cell(expected.data() + at, from_bits(c.want));
            break;
        case A_NAN:
            ASSERT_TRUE(forms.is_float(c.channel));
            EXPECT_TRUE(std::isnan(fixture::get_float_cell(cell))) << fixture::get_float_cell(cell);
            std::memcpy(expected.data() + at, cell, 4);
            break;
        case INT_BYTES:
            ASSERT_FALSE(forms.is_float(c.channel));
            EXPECT_EQ(cell[0] * 256 + cell[1], static_cast<int>(c.want)) << std::hex << cell[0] * 256 + cell[1];
            expected[at] = static_cast<unsigned char>(c.want >> 8);
            expected[at + 1] = static_cast<unsigned char>(c.want);
            break;
        case PASS:
            break;
        }
    }
    int differing = 0;
    for (int i = 0; i < fixture::image_size; ++i) {
        if (published[i] != expected[i] && ++differing <= 10)
            ADD_FAILURE() << "byte " << i << ": published " << int(published[i]) << ", expected " << int(expected[i]);
    }
    EXPECT_EQ(differing, 0);
}

struct ScalingLoop : ::testing::Test {
    pid_t loop = -1;
    const std::string out_path = "/var/www/loop.out";  // private to the sandbox
    void TearDown() override {
        if (loop > 0) kill_and_reap(loop);
    }
    // Creates the logger's objects, starts -r, waits for its server segment.
    void start() {
        ASSERT_TRUE(fixture::open_logger_side());
        loop = harness::start_loop(out_path);
        ASSERT_TRUE(harness::attach_server());
    }
    std::string output() { return read_file(out_path); }
    // The end of the output, where a diagnostic would stand.
    std::string output_tail() {
        const std::string out = output();
        return out.size() > 200 ? "..." + out.substr(out.size() - 200) : out;
    }
    // Writes the image and returns what the loop published from it.
    std::vector<unsigned char> publish(const std::vector<unsigned char> &t_image) {
        fixture::write_t_image(t_image.data());
        std::vector<unsigned char> published(fixture::image_size);
        EXPECT_TRUE(harness::wait_published(fixture::sequence_number(t_image.data()), published.data()))
            << "nothing published; loop output: " << output_tail();
        return published;
    }
};

// Slot A and C present, slot B marked absent with channels in mode 7; slot C
// channel 1 not in use. Satellites: SAT1 AI float (channel 2 disabled), SAT2
// PT100 integer, SAT3 AI with value-format byte 2 (integer), SAT4 a relay,
// SAT5 identifier 255, SAT6 identifier 0 with an AI type byte, SAT16 AI float.
void write_mixed_logger_files(const char *float_flag) {
    fixture::slot_settings slots;
    slots.slot(0).slot(2).all_modes(0, 1).all_modes(1, 7).all_modes(2, 1);
    slots.mode[2][0] = 0;
    fixture::write_slot_settings(slots);
    fixture::sat_table sats;
    sats.sat(0, AI_N, true).sat(1, PT100_N, false).sat(2, AI_N, false).sat(3, RELE_N, true);
    sats.sat(4, AI_N, true).sat(5, AI_N, true).sat(15, AI_N, true);
    sats.rec[0].mode[1] = 0;
    sats.rec[2].float_form = 2;
    sats.rec[4].id = 255;
    sats.rec[5].id = 0;
    fixture::write_sat_table(sats);
    fixture::write_float_flag(float_flag);
}

const std::vector<cell_case> float_slot_cases = {
    {"worked example 12.0", 0, 4, 20, 0, 100, 1, f_12, BITS, f_50},
    {"worked example 13.3, division form", 1, 4, 20, 0, 100, 1, f_13_3, BITS, f_58_125004},
    {"In Min maps to Out Min", 2, 4, 20, 0, 100, 1, f_4, BITS, f_0},
    {"In Max maps to Out Max", 3, 4, 20, 0, 100, 1, f_20, BITS, f_100},
    {"empty input range, above", 4, 5, 5, 0, 10, 1, f_7, BITS, f_pos_inf},
    {"empty input range, below", 5, 5, 5, 0, 10, 1, f_3, BITS, f_neg_inf},
    {"empty input range, at In Min", 6, 5, 5, 0, 10, 1, f_5, A_NAN, 0},
    {"empty output range gives Out Min", 7, 0, 10, 3, 3, 1, f_7, BITS, f_3},
    {"both ranges empty, absent slot", 8, 5, 5, 2, 2, 1, f_1, A_NAN, 0},
    {"inverted input range, absent slot", 9, 20, 4, 0, 100, 1, f_12, BITS, f_50},
    {"NaN input propagates", 10, 4, 20, 0, 100, 1, f_nan_in, A_NAN, 0},
    {"infinite input propagates", 11, 4, 20, 0, 100, 1, f_pos_inf, BITS, f_pos_inf},
    {"enable flag 2 is not enabled", 12, 4, 20, 0, 100, 2, f_12, PASS, 0},
    {"enable flag 0", 13, 4, 20, 0, 100, 0, f_12, PASS, 0},
    {"mode 7 in an absent slot is scaled", 14, 4, 20, 0, 100, 1, f_12, BITS, f_50},
    {"enable flag 255 is not enabled", 15, 4, 20, 0, 100, 255, f_12, PASS, 0},
    {"slot channel not in use", 16, 4, 20, 0, 100, 1, f_12, PASS, 0},
    {"slot C channel 2", 17, 4, 20, 0, 100, 1, f_13_3, BITS, f_58_125004},
};

const std::vector<cell_case> sat_cases = {
    {"AI float satellite", 24, 4, 20, 0, 100, 1, f_13_3, BITS, f_58_125004},
    {"disabled satellite channel", 25, 4, 20, 0, 100, 1, f_12, PASS, 0},
    {"AI float satellite, last channel", 31, 4, 20, 0, 100, 1, f_20, BITS, f_100},
    {"integer worked example 2048", 32, 0, 4095, 0, 100, 1, 2048, INT_BYTES, 0x0032},
    {"integer rounding +2.5", 33, 0, 2, 0, 1, 1, 5, INT_BYTES, 0x0003},
    {"integer rounding -2.5", 34, 0, 2, 0, 1, 1, static_cast<uint32_t>(-5), INT_BYTES, 0xFFFD},
    {"40000 is not clamped", 35, 0, 1, 0, 40000, 1, 1, INT_BYTES, 0x9C40},
    {"integer +infinity", 36, 5, 5, 0, 10, 1, 7, INT_BYTES, 0xFFFF},
    {"integer -infinity", 37, 5, 5, 0, 10, 1, 3, INT_BYTES, 0x0000},
    {"integer NaN", 38, 5, 5, 0, 10, 1, 5, INT_BYTES, 0x0000},
    {"integer 70000 keeps its low 16 bits", 40, 0, 1, 0, 70000, 1, 1, INT_BYTES, 0x1170},
    {"integer beyond 32 bits saturates", 41, 0, 1, 0, 1e10f, 1, 1, INT_BYTES, 0xFFFF},
    {"value-format byte 2 is integer", 42, 0, 2, 0, 1, 1, 5, INT_BYTES, 0x0003},
    {"integer -50.01 rounds to -50", 43, 0, 4095, 0, 100, 1, static_cast<uint32_t>(-2048), INT_BYTES, 0xFFCE},
    {"relay satellite passes through", 48, 4, 20, 0, 100, 1, f_12, PASS, 0},
    {"identifier 255 passes through", 56, 4, 20, 0, 100, 1, f_12, PASS, 0},
    {"identifier 0 passes through", 64, 4, 20, 0, 100, 1, f_12, PASS, 0},
    {"SAT16 last cell", 151, 4, 20, 0, 100, 1, f_12, BITS, f_50},
};

TEST_F(ScalingLoop, ScalesTheTableOfCasesAndPassesEverythingElseThrough) {
    write_mixed_logger_files("1");
    std::vector<cell_case> cases = float_slot_cases;
    cases.insert(cases.end(), sat_cases.begin(), sat_cases.end());
    const auto settings = settings_for(cases);
    fixture::write_settings(settings);
    start();
    const auto forms = fixture::forms_from_logger_files();

    for (uint32_t marker : {0x5EED0001u, 0x5EED0002u}) {
        auto t_image = t_image_for(cases, forms, marker);
        t_image[fixture::image_size - 1] = static_cast<unsigned char>(marker);  // a changing pass-through byte
        const auto published = publish(t_image);
        expect_published(cases, forms, t_image, published.data());
    }

    // The server segment did not exist: its failed attach is reported once,
    // then the trace of the settings, flushed though the loop never ends.
    const std::string out = output();
    EXPECT_EQ(out, "\n\nUnable to get the memory" + expected_trace(settings));
    EXPECT_EQ(out.rfind("\n\nUnable to get the memory" "InMin 4.000000 InMax 20.000000 OutMin 0.000000 OutMax 100.000000 ", 0), 0u);
    EXPECT_NE(out.find("Ch_en11 1 Ch_en12 2 Ch_en13 0 "), std::string::npos);
    EXPECT_EQ(out.find('\n', 2), std::string::npos);
}

TEST_F(ScalingLoop, SlotCellsAreIntegersWhenTheFloatFlagIsZero) {
    write_mixed_logger_files("0");
    const std::vector<cell_case> cases = {
        {"integer slot worked example", 0, 0, 4095, 0, 100, 1, 2048, INT_BYTES, 0x0032},
        {"integer slot rounding -2.5", 1, 0, 2, 0, 1, 1, static_cast<uint32_t>(-5), INT_BYTES, 0xFFFD},
        {"integer slot -32768 in", 2, 0, 1, 0, 1, 1, static_cast<uint32_t>(-32768), INT_BYTES, 0x8000},
        {"integer slot not in use", 16, 0, 2, 0, 1, 1, 5, PASS, 0},
        {"float satellite unaffected", 24, 4, 20, 0, 100, 1, f_13_3, BITS, f_58_125004},
    };
    fixture::write_settings(settings_for(cases));
    start();
    const auto forms = fixture::forms_from_logger_files();
    ASSERT_FALSE(forms.slot_float);
    const auto t_image = t_image_for(cases, forms, 0x1A7E0001u);
    const auto published = publish(t_image);
    expect_published(cases, forms, t_image, published.data());
}

TEST_F(ScalingLoop, EmptyMachineIsCreatedAndWithoutSettingsEverythingPassesThrough) {
    // Every channel of the logger's files in use, but no settings file.
    fixture::slot_settings slots;
    slots.slot(0).slot(1).slot(2).all_modes(0, 1).all_modes(1, 1).all_modes(2, 1);
    fixture::write_slot_settings(slots);
    fixture::sat_table sats;
    for (int s = 0; s < 16; ++s) sats.sat(s, s % 2 ? PT100_N : AI_N, s % 2 == 0);
    fixture::write_sat_table(sats);
    ASSERT_FALSE(fixture::segment_exists(t_segment_key));
    ASSERT_FALSE(fixture::semaphore_exists(exchange_lock_key));

    loop = harness::start_loop(out_path);
    ASSERT_TRUE(harness::attach_server());
    ASSERT_TRUE(fixture::open_logger_side());  // now only attaches what -r created
    EXPECT_EQ(fixture::semaphore_value(second_semaphore_key), 1);
    unsigned char image[fixture::image_size];
    fixture::read_t_image(image);
    EXPECT_EQ(std::vector<unsigned char>(image, image + fixture::image_size),
              std::vector<unsigned char>(fixture::image_size, 0));

    std::vector<unsigned char> t_image(fixture::image_size);
    for (int i = 0; i < fixture::image_size; ++i) t_image[i] = static_cast<unsigned char>(i * 7 + 3);
    harness::mark(t_image.data(), 0xE3E3E3E3u);
    EXPECT_EQ(publish(t_image), t_image);
    EXPECT_EQ(output(), "\n\nUnable to get the memory");

    // Killed while it may hold the exchange lock: the lock is free again.
    kill_and_reap(loop);
    loop = -1;
    EXPECT_EQ(fixture::semaphore_value(exchange_lock_key), 1);
}

TEST_F(ScalingLoop, TSegmentWithoutTheExchangeLockEndsWithStatus1) {
    ASSERT_GE(shmget(t_segment_key, 2000, IPC_CREAT | 0666), 0);
    const command_result r = run_plugin({"-r"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("semget: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fixture::semaphore_exists(exchange_lock_key));
    EXPECT_FALSE(fixture::semaphore_exists(second_semaphore_key));
    EXPECT_FALSE(fixture::segment_exists(server_segment_key));
}

// A segment of the right key but too small can be neither attached at 2000
// bytes nor created again: the two start-up failure paths.
TEST_F(ScalingLoop, SegmentsThatCannotBeUsedEndTheStartWithStatus0) {
    struct { int small_key; const char *out; } cases[] = {
        {t_segment_key, "T Memory error\n"},
        {server_segment_key, "\n\nUnable to get the memoryMemory error\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        const int id = shmget(c.small_key, 100, IPC_CREAT | 0666);
        ASSERT_GE(id, 0);
        const command_result r = run_plugin({"-r"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.rfind("shmget: ", 0), 0u) << r.err;
        shmctl(id, IPC_RMID, nullptr);
    }
}

TEST_F(ScalingLoop, ShortSettingsFileReadsMissingBytesAsZero) {
    fixture::slot_settings slots;
    slots.slot(0).all_modes(0, 1);
    fixture::write_slot_settings(slots);
    fixture::linear_settings s;
    s.channel(0, 4, 20, 0, 100).channel(1, 4, 20, 0, 100);
    // Up to and including channel 0's enable byte: channel 1's is missing.
    fixture::write_file(settings_file_path, s.bytes().substr(0, 2433));
    start();
    const std::vector<cell_case> cases = {
        {"enable byte present", 0, 4, 20, 0, 100, 1, f_13_3, BITS, f_58_125004},
        {"enable byte missing", 1, 4, 20, 0, 100, 1, f_13_3, PASS, 0},
    };
    const auto forms = fixture::forms_from_logger_files();
    const auto t_image = t_image_for(cases, forms, 0x5407u);
    const auto published = publish(t_image);
    expect_published(cases, forms, t_image, published.data());
    EXPECT_NE(output().find("OutMax 100.000000 InMin 4.000000 InMax 20.000000 OutMin 0.000000 OutMax 100.000000 "
                            "InMin 0.000000 "),
              std::string::npos);
    EXPECT_NE(output().find("Ch_en0 1 Ch_en1 0 Ch_en2 0 "), std::string::npos);
}

TEST_F(ScalingLoop, SettingsFieldCutShortKeepsItsPresentBytes) {
    fixture::linear_settings s;
    s.channel(0, 4, 20, 0, 100).channel(1, 3.3f, 20, 0, 100);
    // Channel 1's In Min is 40 53 33 33; only 40 53 are in the file.
    fixture::write_file(settings_file_path, s.bytes().substr(0, 18));
    start();
    ASSERT_TRUE(harness::wait_until([&] { return output().find("Ch_en151 0 ") != std::string::npos; }));
    EXPECT_EQ(output().rfind("\n\nUnable to get the memory"
                             "InMin 4.000000 InMax 20.000000 OutMin 0.000000 OutMax 100.000000 "
                             "InMin 3.296875 InMax 0.000000 OutMin 0.000000 OutMax 0.000000 "
                             "InMin 0.000000 ",
                             0),
              0u)
        << output().substr(0, 300);
}

// The state letter of /proc/PID/stat ('T' when stopped), 0 when unreadable.
char process_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::string::size_type end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// Stopped while it waits in semop for the exchange lock, the loop leaves the
// wait; continued, it must wait again, then copy under the lock as before.
TEST_F(ScalingLoop, SurvivesStopAndContinueWhileWaitingForTheLock) {
    fixture::write_settings(fixture::linear_settings{});
    start();
    std::vector<unsigned char> t_image(fixture::image_size, 0x55);
    harness::mark(t_image.data(), 1);
    publish(t_image);

    ASSERT_TRUE(fixture::lock_exchange(5000));
    ASSERT_TRUE(harness::wait_until([] { return fixture::semaphore_waiters(exchange_lock_key) == 1; }))
        << "the loop does not wait for the lock; " << output_tail();
    kill(loop, SIGSTOP);
    ASSERT_TRUE(harness::wait_until([&] { return process_state(loop) == 'T'; }));
    EXPECT_EQ(fixture::semaphore_waiters(exchange_lock_key), 0);
    kill(loop, SIGCONT);
    EXPECT_TRUE(harness::wait_until([] { return fixture::semaphore_waiters(exchange_lock_key) == 1; }))
        << "the continued loop does not wait for the lock again; " << output_tail();
    fixture::release_exchange();

    harness::mark(t_image.data(), 2);
    publish(t_image);
    EXPECT_TRUE(harness::alive(loop)) << output_tail();
}

// A restart of the logger's acquisition removes the T segment and makes a
// new one; the second acquisition's image numbers lie far above any the
// first could reach here.
TEST_F(ScalingLoop, PublishesFromTheTSegmentARestartedAcquisitionMadeAgain) {
    const std::string acquire = build_dir() + "/../host/acquire";
    constexpr uint32_t second_start = 3000000000u;
    pid_t acquisition = start_background({acquire, "--sequence", "--start", "1"});
    ASSERT_TRUE(harness::wait_until([] { return fixture::segment_exists(t_segment_key); }));
    start();
    unsigned char published[fixture::image_size];
    auto published_number = [&] {
        fixture::read_server_image(published);
        return fixture::sequence_number(published);
    };
    ASSERT_TRUE(harness::wait_until([&] { return published_number() >= 1; })) << output_tail();

    kill_and_reap(acquisition);
    ASSERT_EQ(shmctl(shmget(t_segment_key, 0, 0), IPC_RMID, nullptr), 0);
    ASSERT_LT(published_number(), second_start);
    acquisition = start_background({acquire, "--sequence", "--start", std::to_string(second_start)});
    EXPECT_TRUE(harness::wait_until([&] { return published_number() >= second_start; }))
        << "still publishing image " << published_number() << "; loop output: " << output_tail();
    kill_and_reap(acquisition);
    EXPECT_TRUE(harness::alive(loop)) << output_tail();
}

// The loop's T segment and the acquisition that writes it, started apart
// from this process, which attaches the server segment only: the T segment
// then has no attachment but the writer's and the loop's.
struct ScalingLoopUnderAcquisition : ScalingLoop {
    const std::string acquire = build_dir() + "/../host/acquire";
    pid_t acquisition = -1;
    unsigned char published[fixture::image_size];
    void TearDown() override {
        if (acquisition > 0) kill_and_reap(acquisition);
        ScalingLoop::TearDown();
    }
    void start_acquisition(uint32_t first) {
        acquisition = start_background({acquire, "--sequence", "--start", std::to_string(first)});
        ASSERT_TRUE(harness::wait_until([] { return fixture::segment_exists(t_segment_key); }));
    }
    void start_loop_alone() {
        loop = harness::start_loop(out_path);
        ASSERT_TRUE(harness::attach_server());
    }
    uint32_t published_number() {
        fixture::read_server_image(published);
        return fixture::sequence_number(published);
    }
    int waiting_notices() {
        const std::string out = output();
        int n = 0;
        for (std::size_t at = out.find(waiting_text); at != std::string::npos; at = out.find(waiting_text, at + 1)) ++n;
        return n;
    }
    static constexpr const char *waiting_text = "Waiting for a usable T segment\n";
};

// The acquisition ends and its T segment is removed and made again too
// small: the loop stops publishing (the lock's last user stays whoever used
// it last) and says so once; a T segment of full size is attached and
// published from as soon as it exists.
TEST_F(ScalingLoopUnderAcquisition, TSegmentGoneForGoodStopsThePublishingUntilAUsableOneExists) {
    start_acquisition(1);
    start_loop_alone();
    ASSERT_TRUE(harness::wait_until([&] { return published_number() >= 1; })) << output_tail();

    kill_and_reap(acquisition);
    acquisition = -1;
    ASSERT_EQ(shmctl(shmget(t_segment_key, 0, 0), IPC_RMID, nullptr), 0);
    const int small = shmget(t_segment_key, 1000, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(small, 0);
    ASSERT_TRUE(harness::wait_until([&] { return waiting_notices() > 0; })) << output_tail();
    const uint32_t last = published_number();  // this process is now the lock's last user
    const int lock = semget(exchange_lock_key, 1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(semctl(lock, 0, GETPID), getpid()) << "the loop still operates on the lock";
    EXPECT_EQ(published_number(), last);
    EXPECT_EQ(waiting_notices(), 1) << output_tail();

    constexpr uint32_t second_start = 3000000000u;
    ASSERT_EQ(shmctl(small, IPC_RMID, nullptr), 0);
    start_acquisition(second_start);
    EXPECT_TRUE(harness::wait_until([&] { return published_number() >= second_start; }))
        << "still publishing image " << published_number() << "; loop output: " << output_tail();
    EXPECT_EQ(waiting_notices(), 1);
    EXPECT_TRUE(harness::alive(loop)) << output_tail();
}

// A removed T segment that its writer still fills is followed as before.
TEST_F(ScalingLoopUnderAcquisition, RemovedTSegmentItsWriterStillFillsIsFollowed) {
    start_acquisition(1);
    start_loop_alone();
    ASSERT_TRUE(harness::wait_until([&] { return published_number() >= 1; })) << output_tail();
    ASSERT_EQ(shmctl(shmget(t_segment_key, 0, 0), IPC_RMID, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past two checks of the loop
    const uint32_t before = published_number();
    EXPECT_TRUE(harness::wait_until([&] { return published_number() > before; }, 2.0)) << output_tail();
    EXPECT_EQ(waiting_notices(), 0) << output_tail();
}

// A logger that made the T segment and the exchange lock and has not set
// the lock yet: the loop takes both as they are and waits for the logger,
// saying so once after a few seconds; once the lock is set it runs.
TEST_F(ScalingLoop, WaitsForALockNobodyHasSetAndSaysSoOnce) {
    ASSERT_GE(shmget(t_segment_key, 2000, IPC_CREAT | 0666), 0);
    const int lock = semget(exchange_lock_key, 1, IPC_CREAT | 0666);  // value 0, never operated on
    ASSERT_GE(lock, 0);
    loop = harness::start_loop(out_path);
    const std::string notice = "Waiting for an exchange lock nobody has set\n";
    ASSERT_TRUE(harness::wait_until(
        [&] { return access(out_path.c_str(), F_OK) == 0 && output().find(notice) != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(output(), notice);
    EXPECT_EQ(semctl(lock, 0, GETVAL), 0) << "the loop set the logger's lock";

    union {
        int val;
    } one = {1};
    ASSERT_EQ(semctl(lock, 0, SETVAL, one), 0);
    ASSERT_TRUE(fixture::open_logger_side());
    ASSERT_TRUE(harness::attach_server());
    std::vector<unsigned char> t_image(fixture::image_size, 0x33);
    harness::mark(t_image.data(), 0x7A11u);
    publish(t_image);
    EXPECT_EQ(output().find(notice), 0u);
    EXPECT_EQ(output().find(notice, 1), std::string::npos) << output_tail();
}

// The exchange lock removed under a running loop: its next copy cannot take
// it, and the loop ends with the diagnostic after what it printed.
TEST_F(ScalingLoop, LockRemovedUnderTheRunningLoopEndsItWithTheSemopDiagnosticAndStatus1) {
    start();
    std::vector<unsigned char> t_image(fixture::image_size, 0x21);
    harness::mark(t_image.data(), 0x10C4u);
    publish(t_image);
    ASSERT_EQ(semctl(semget(exchange_lock_key, 1, 0), 0, IPC_RMID), 0);
    int status = -1;
    ASSERT_EQ(waitpid(loop, &status, 0), loop);
    loop = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // EIDRM when the loop was waiting for the lock as it went, EINVAL after.
    const std::string head = "\n\nUnable to get the memorysemop: ";
    EXPECT_TRUE(output() == head + std::strerror(EINVAL) + "\n" || output() == head + std::strerror(EIDRM) + "\n")
        << output();
}

}  // namespace
