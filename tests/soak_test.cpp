// Soak: the acquisition stand-in writes sequence images at full speed while
// linear.cgi -r runs and two viewers (this test and a child of it) copy the
// server image under the lock as often as they can. Every published image must be the correctly scaled copy of
// exactly one T image. Then processes die while they may hold the exchange
// lock, and the next lock must still be granted.
//
// LINEAR_SOAK_SECONDS sets how long the reader runs (default 3).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "exchange/memory.h"
#include "exchange_harness.h"
#include "logger_exchange.h"
#include "logger_files/sat_table.h"
#include "logger_fixture.h"
#include "test_support.h"

namespace {

using namespace linear;

constexpr int channels = fixture::image_channels;

double soak_seconds() {
    const char *text = std::getenv("LINEAR_SOAK_SECONDS");
    const double s = text ? std::atof(text) : 0;
    return s > 0 ? s : 3.0;
}

long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Every channel enabled, each with ranges of its own. SAT14 has value-format
// byte 2 (integer cells), SAT15 is a relay and SAT16 has identifier 255: their
// channels pass through although they are enabled.
struct soak_setup {
    fixture::linear_settings settings;
    bool scaled[channels] = {};
    fixture::cell_forms forms;

    void write_logger_files() {
        fixture::slot_settings slots;
        slots.slot(0).slot(1).slot(2).all_modes(0, 1).all_modes(1, 2).all_modes(2, 3);
        fixture::write_slot_settings(slots);
        fixture::sat_table sats;
        for (int s = 0; s < 16; ++s) sats.sat(s, s % 2 ? PT100_N : AI_N, s % 2 == 0);
        sats.rec[13].float_form = 2;
        sats.rec[14].type = RELE_N;
        sats.rec[15].id = 255;
        fixture::write_sat_table(sats);
        fixture::write_float_flag("1");
        for (int channel = 0; channel < channels; ++channel) {
            const float a = static_cast<float>(channel % 5);
            settings.channel(channel, a, 2000.0f + channel, -10.0f - channel, 100.0f + 3.0f * channel);
            scaled[channel] = channel < 24 || channel < 24 + 14 * 8;
        }
        fixture::write_settings(settings);
    }

    // Reference scaling of one raw value, in the order the logger's results
    // are defined by: unit = (in max - in min) / (out max - out min), then
    // result = (x - in min) / unit + out min.
    float reference(int channel, float x) const {
        const float in_min = settings.in_min[channel], in_max = settings.in_max[channel];
        const float out_min = settings.out_min[channel], out_max = settings.out_max[channel];
        const float unit = (in_max - in_min) / (out_max - out_min);
        return (x - in_min) / unit + out_min;
    }

    // The published image expected from T image n.
    void expected_image(uint32_t n, unsigned char *image) const {
        fixture::sequence_image(n, forms, image);
        for (int channel = 0; channel < channels; ++channel) {
            if (!scaled[channel]) continue;
            unsigned char *cell = image + fixture::channel_cell(channel);
            if (forms.is_float(channel)) {
                fixture::put_float_cell(cell, reference(channel, fixture::sequence_float(n, channel)));
            } else {
                const float r = reference(channel, static_cast<float>(fixture::sequence_int(n, channel)));
                fixture::put_int_cell(cell, static_cast<int>(r >= 0 ? r + 0.5f : r - 0.5f));  // in range here
            }
        }
    }

    // Whether byte i of a published image belongs to a scaled value.
    void scaled_bytes(bool *is_scaled) const {
        for (int i = 0; i < fixture::image_size; ++i) is_scaled[i] = false;
        for (int channel = 0; channel < channels; ++channel) {
            if (!scaled[channel]) continue;
            const int at = fixture::channel_cell(channel);
            const int width = forms.is_float(channel) ? 4 : 2;
            for (int b = 0; b < width; ++b) is_scaled[at + b] = true;
        }
    }
};

struct soak_counts {
    long images = 0;
    long torn = 0;
    long mis_scaled_cells = 0;
    std::set<uint32_t> distinct;
};

// Sorts one published image: torn when any pass-through byte is not that of
// the T image its bytes 0-3 name; otherwise each wrong scaled cell counts.
void check_image(const soak_setup &setup, const bool *is_scaled, const unsigned char *published,
                 soak_counts &counts) {
    const uint32_t n = fixture::sequence_number(published);
    unsigned char expected[fixture::image_size];
    setup.expected_image(n, expected);
    ++counts.images;
    counts.distinct.insert(n);
    for (int i = 0; i < fixture::image_size; ++i) {
        if (!is_scaled[i] && published[i] != expected[i]) {
            ++counts.torn;
            return;
        }
    }
    for (int channel = 0; channel < channels; ++channel) {
        const int at = fixture::channel_cell(channel);
        if (setup.scaled[channel] && std::memcmp(published + at, expected + at, 4) != 0) ++counts.mis_scaled_cells;
    }
}

bool all_zero(const unsigned char *image) {
    for (int i = 0; i < fixture::image_size; ++i)
        if (image[i] != 0) return false;
    return true;
}

// A child that takes the exchange lock through the plug-in's own calls, says
// so on the pipe, and waits to be killed.
pid_t lock_holder() {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        const attach_result attached = attach_exchange_memory([](exchange_failure) { _exit(5); });
        if (attached.status != attach_status::ok) _exit(3);
        attached.memory.lock();
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(4);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    const bool ok = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return ok ? pid : -1;
}

TEST(Soak, EveryPublishedImageIsTheScaledCopyOfExactlyOneTImage) {
    soak_setup setup;
    setup.write_logger_files();
    setup.forms = fixture::forms_from_logger_files();
    bool is_scaled[fixture::image_size];
    setup.scaled_bytes(is_scaled);

    const pid_t acquire = start_background({build_dir() + "/../host/acquire", "--sequence", "--start", "1"});
    ASSERT_TRUE(harness::wait_until([] { return fixture::segment_exists(t_segment_key); }));
    ASSERT_TRUE(fixture::open_logger_side());
    pid_t loop = harness::start_loop("/var/www/loop.out");
    ASSERT_TRUE(harness::attach_server());

    unsigned char published[fixture::image_size];
    ASSERT_TRUE(harness::wait_until([&] {
        fixture::read_server_image(published);
        return !all_zero(published);
    }));
    const long rss_start = resident_kb(loop);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(soak_seconds());
    auto view_until_end = [&](soak_counts &counts) {
        while (std::chrono::steady_clock::now() < end) {
            fixture::read_server_image(published);
            check_image(setup, is_scaled, published, counts);
        }
    };
    // The second viewer: a child with the same attachments, reporting its
    // counts through a pipe.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t second_viewer = fork();
    ASSERT_GE(second_viewer, 0);
    if (second_viewer == 0) {
        close(report[0]);
        soak_counts mine;
        view_until_end(mine);
        const long figures[4] = {mine.images, mine.torn, mine.mis_scaled_cells, static_cast<long>(mine.distinct.size())};
        _exit(write(report[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
    }
    close(report[1]);
    soak_counts counts;
    view_until_end(counts);
    long second[4] = {};
    const bool reported = read(report[0], second, sizeof second) == static_cast<ssize_t>(sizeof second);
    close(report[0]);
    int second_status = 0;
    waitpid(second_viewer, &second_status, 0);
    ASSERT_TRUE(reported && WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0)
        << "the second viewer did not report";
    const long rss_end = resident_kb(loop);
    ASSERT_TRUE(harness::alive(loop));
    ASSERT_TRUE(harness::alive(acquire));

    std::printf("images checked: %ld (viewers %ld and %ld)\ndistinct T images: %zu and %ld\n"
                "torn images: %ld\nmis-scaled cells: %ld\nloop resident memory: start %ld kB, end %ld kB\n",
                counts.images + second[0], counts.images, second[0], counts.distinct.size(), second[3],
                counts.torn + second[1], counts.mis_scaled_cells + second[2], rss_start, rss_end);
    EXPECT_EQ(counts.torn, 0);
    EXPECT_EQ(counts.mis_scaled_cells, 0);
    EXPECT_EQ(second[1], 0) << "torn images seen by the second viewer";
    EXPECT_EQ(second[2], 0) << "mis-scaled cells seen by the second viewer";
    EXPECT_GT(counts.distinct.size(), 100u) << "the loop published too few images to tell anything";
    EXPECT_GT(second[3], 100) << "the second viewer saw too few images to tell anything";
    EXPECT_LE(rss_end, rss_start + 64) << "the loop's resident memory grew";

    // The loop dies at some point of its cycle, holding the lock or not: the
    // next lock is granted.
    kill_and_reap(loop);
    EXPECT_TRUE(fixture::lock_exchange(2000)) << "the lock stayed taken after the loop was killed";
    fixture::release_exchange();

    // A process that surely holds the lock when it is killed.
    const pid_t holder = lock_holder();
    ASSERT_GT(holder, 0);
    EXPECT_FALSE(fixture::lock_exchange(100)) << "the holder did not hold the lock";
    kill_and_reap(holder);
    EXPECT_TRUE(fixture::lock_exchange(2000)) << "SEM_UNDO did not release the killed holder's lock";
    fixture::release_exchange();

    // The acquisition, still running, was not blocked either.
    unsigned char t_image[fixture::image_size];
    fixture::read_t_image(t_image);
    const uint32_t before = fixture::sequence_number(t_image);
    ASSERT_TRUE(harness::wait_until([&] {
        fixture::read_t_image(t_image);
        return fixture::sequence_number(t_image) != before;
    }));
    kill_and_reap(acquire);
}

}  // namespace
