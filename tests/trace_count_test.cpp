// trace_count, the reader of the emulator's instruction log: a whole run is
// every "Trace" line; a loop's cycle is what lies between two consecutive
// sleep calls, after the start-up and the warm-up cycles; a pass what lies
// between its marker calls; a profile the count of each address and call.
// With --run it starts the emulator itself, here a stand-in that writes a
// log and tells how it was started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "logger_fixture.h"
#include "test_support.h"

namespace {

const char *const log_path = "/var/www/qemu.log";

std::string tool() { return build_dir() + "/../bench/trace_count"; }

std::string traces(int n, int first_address = 0x10000) {
    std::string s;
    for (int i = 0; i < n; ++i) s += fmt("Trace 0: 0x7f00 [00000480/%08x/00000000/00000201] \n", first_address + 4 * i);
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

// Pass 1 twice (3 and 5 instructions), pass 0 once (2), pass 3 once (4);
// instructions outside the markers, an unclosed pass and other close calls
// count for no pass.
TEST(TraceCount, PassesLieBetweenTheirMarkerCalls) {
    fixture::write_file(log_path, traces(6) + "7 close(-1001) = -1 errno=9 (Bad file descriptor)\n" + traces(3) +
                                      "7 close(-999) = -1 errno=9 (Bad file descriptor)\n" + traces(2) +
                                      "7 close(-1000) = -1 errno=9 (Bad file descriptor)\n" + traces(2) +
                                      "7 close(3) = 0\n" + "7 close(-999) = -1 errno=9 (Bad file descriptor)\n" +
                                      "7 close(-1001) = -1 errno=9 (Bad file descriptor)\n" + traces(5) +
                                      "7 close(-999) = -1 errno=9 (Bad file descriptor)\n" +
                                      "7 close(-1003) = -1 errno=9 (Bad file descriptor)\n" + traces(4) +
                                      "7 close(-999) = -1 errno=9 (Bad file descriptor)\n" +
                                      "7 close(-1002) = -1 errno=9 (Bad file descriptor)\n" + traces(7));
    const command_result r = run_command({tool(), "--passes", log_path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "pass 0: median 2 instructions over 1 runs\n"
              "pass 1: median 3 instructions over 2 runs\n"
              "pass 3: median 4 instructions over 1 runs\n");
}

TEST(TraceCount, ProfileCountsEachAddressAndEachCall) {
    fixture::write_file(log_path, "9 brk(NULL) = 0x0009c000\n" + traces(3) + traces(2) + "9 write(1,\"x\",1) = 1\n" +
                                      traces(1, 0x20000) + "9 write(1,\"brk(\",4) = 4\n");
    const command_result r = run_command({tool(), "--profile", log_path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < r.out.size(); at = end + 1) {
        end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        lines.push_back(r.out.substr(at, end - at));
    }
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "total 6");
    EXPECT_EQ(lines[1], "call brk 1");
    EXPECT_EQ(lines[2], "call write 2");
    std::vector<std::string> addresses(lines.begin() + 3, lines.end());
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, (std::vector<std::string>{"pc 10000 2", "pc 10004 2", "pc 10008 1", "pc 20000 1"}));
}

// The emulator's stand-in, first on PATH: its help text is the caller's
// LINEAR_FAKE_HELP; a run writes a log of two instructions and a call into
// the log file, then its arguments (the log's path left out) and whether the
// log is a FIFO, and ends with status 3 for a program
// named "fail"; for one named "nolog" it ends with status 4 at once.
const char fake_emulator[] =
    "#!/bin/sh\n"
    "if [ \"$1\" = -h ]; then printf '%s\\n' \"$LINEAR_FAKE_HELP\"; exit 0; fi\n"
    "[ \"$8\" = nolog ] && exit 4\n"
    "log=$7\n"
    "printf 'Trace 0: 0x7f00 [00000480/00010000/00000000/00000201] \\n9 write(1,\"x\",1) = 1\\n"
    "Trace 0: 0x7f00 [00000480/00010004/00000000/00000201] \\n' > \"$log\"\n"
    "printf '%s ' \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" \"$6\"\n"
    "shift 7\n"
    "echo \"$@\"\n"
    "[ -p \"$log\" ] && echo 'the log is a FIFO'\n"
    "[ \"$1\" = fail ] && exit 3\n"
    "exit 0\n";

TEST(TraceCount, RunsTheProgramOnTheLoggersCore) {
    ASSERT_EQ(shell("mkdir -p /var/www/fake /var/www/scratch"), 0);
    fixture::write_file("/var/www/fake/qemu-arm", fake_emulator);
    ASSERT_EQ(shell("chmod 755 /var/www/fake/qemu-arm"), 0);
    setenv("TMPDIR", "/var/www/scratch", 1);
    setenv("PATH", ("/var/www/fake:" + std::string(std::getenv("PATH"))).c_str(), 1);
    struct run_case {
        const char *help;
        const char *arguments;
    };
    const run_case cases[] = {
        {"  -one-insn-per-tb  run with one guest instruction per translation block",
         "-cpu arm926 -one-insn-per-tb -d nochain,exec,strace -D prog a b\n"},
        {"  -singlestep  run in singlestep mode", "-cpu arm926 -singlestep -d nochain,exec,strace -D prog a b\n"},
    };
    for (const run_case &c : cases) {
        setenv("LINEAR_FAKE_HELP", c.help, 1);
        const command_result r = run_command({tool(), "--output", "/var/www/out", "--run", "prog", "a", "b"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "2\n");
        EXPECT_EQ(read_file("/var/www/out"), c.arguments + std::string("the log is a FIFO\n"));
    }
    struct failure_case {
        const char *program;
        const char *message;
    };
    const failure_case failures[] = {
        {"fail", "fail under qemu-arm ended with status 3"},
        {"nolog", "nolog under qemu-arm wrote no log\ntrace_count: nolog under qemu-arm ended with status 4"},
    };
    for (const failure_case &c : failures) {
        const command_result failed = run_command({tool(), "--run", c.program});
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
    }
    EXPECT_EQ(run_command({"ls", "-A", "/var/www/scratch"}).out, "");  // the FIFO and its folder removed
}

}  // namespace
