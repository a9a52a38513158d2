// trace_count, the reader of the emulator's instruction log: a whole run is
// every "Trace" line; a loop's cycle is what lies between two consecutive
// sleep calls, after the start-up and the warm-up cycles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "logger_fixture.h"
#include "test_support.h"

namespace {

const char *const log_path = "/var/www/qemu.log";

std::string tool() { return build_dir() + "/../bench/trace_count"; }

std::string traces(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += fmt("Trace 0: 0x7f00 [00000480/%08x/00000000/00000201] \n", 0x10000 + 4 * i);
    return s;
}

// Start-up of 3, a warm-up cycle of 5, cycles of 8 (with a semop and a write
// that names a sleep in its data), 2 and 9, then an unfinished cycle of 4.
std::string loop_log() {
    return "501 brk(NULL) = 0x0009c000\n" + traces(3) +
           "501 clock_nanosleep_time64(1,0,0x407ff6f0,0x407ff6f0,0,0) = 0\n" + traces(5) +
           "501 nanosleep(0x407ff6f0,0x407ff6f0) = 0\n" + traces(7) + "501 semop(3,1082128108,1) = 0\n" + traces(1) +
           "501 write(1,\"nanosleep(\",10) = 10\n" +
           "501 clock_nanosleep(1,0,0x407ff6f0,0x407ff6f0,0,0) = 0\n" + traces(2) +
           "501 clock_nanosleep_time64(1,0,0x407ff6f0,0x407ff6f0,0,0) = 0\n" + traces(9) +
           "501 clock_nanosleep_time64(1,0,0x407ff6f0,0x407ff6f0,0,0) = 0\n" + traces(4);
}

TEST(TraceCount, WholeRunCountsEveryTraceLine) {
    fixture::write_file(log_path, loop_log());
    const command_result r = run_command({tool(), log_path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "31\n");
}

TEST(TraceCount, CyclesLieBetweenSleepCallsAfterStartUpAndWarmUp) {
    fixture::write_file(log_path, loop_log());
    struct cycles_case {
        const char *warmup;
        const char *count;
        const char *figures;  // median min max count
    };
    const cycles_case cases[] = {
        {"1", "3", "8 2 9 3"},
        {"0", "1", "5 5 5 1"},
        {"2", "2", "9 2 9 2"},  // even count: the upper middle
    };
    for (const cycles_case &c : cases) {
        const command_result r = run_command({tool(), "--cycles", c.warmup, c.count, log_path});
        ASSERT_EQ(r.status, 0) << r.err;
        long median = 0, lowest = 0, highest = 0, count = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%ld %ld %ld %ld", &median, &lowest, &highest, &count), 4) << r.out;
        EXPECT_EQ(fmt("%ld %ld %ld %ld", median, lowest, highest, count), c.figures)
            << "warm-up " << c.warmup << ", count " << c.count;
    }
}

TEST(TraceCount, ALogEndingBeforeTheCyclesAskedForFails) {
    fixture::write_file(log_path, loop_log());
    const command_result r = run_command({tool(), "--cycles", "1", "4", log_path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("after 4 of 5 cycles"), std::string::npos) << r.err;
}

}  // namespace
