// Every command of the installed plug-in under valgrind's memcheck, on a
// logger with slots, satellites, labels and settings, so that each command
// walks its whole output: no invalid read or write, no use of uninitialised
// memory, no definite leak. The scaling loop runs for a few seconds of
// cycles and is then ended by a signal. (The sanitizer build checks the same
// commands with ASan and UBSan; valgrind cannot run those binaries.)
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "exchange_harness.h"
#include "logger_exchange.h"
#include "logger_fixture.h"
#include "files/paths.h"
#include "test_support.h"

namespace {

using namespace linear;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif
#else
constexpr bool sanitized_build = false;
#endif

#if defined(__arm__) || defined(__aarch64__)
constexpr bool emulated_build = true;  // the cross build runs its tests under qemu
#else
constexpr bool emulated_build = false;
#endif

const char log_path[] = "/var/www/memcheck.log";

std::vector<std::string> memcheck(const std::vector<std::string> &command) {
    std::vector<std::string> argv{"valgrind",          "--tool=memcheck",
                                  "--error-exitcode=99", "--leak-check=full",
                                  "--errors-for-leak-kinds=definite", "--track-origins=yes",
                                  std::string("--log-file=") + log_path};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// A logger that makes every command print all it can: slots A and C in use,
// an analog satellite in each value form and a relay, labels, settings that
// scale channels of every kind.
void write_logger() {
    fixture::slot_settings slots;
    slots.slot(0).all_modes(0, 1);
    slots.slot(2).all_modes(2, 3);
    fixture::write_slot_settings(slots);
    fixture::sat_table sats;
    sats.sat(0, 1, true).sat(3, 2, false).sat(5, 3, false);
    fixture::write_sat_table(sats);
    fixture::write_sat_cfg_labels(0, 1, {"a", "b", "c", "d", "e", "f", "g", "h"});
    fixture::write_sat_cfg_labels(3, 2, {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"});
    fixture::write_labels({"Pressure", "Flow", "", "Level"});
    fixture::write_float_flag("1\n");
    fixture::linear_settings settings;
    for (int k = 0; k < 152; ++k) settings.channel(k, 4.0f, 20.0f, 0.0f, 100.0f + k, k % 3 == 0 ? 1 : 0);
    fixture::write_settings(settings);
    fixture::write_file(ai_plugin_path, "otherplug\n");
}

std::vector<std::string> save_arguments() {
    std::vector<std::string> args{plugin_executable_path, "-s"};
    for (int k = 0; k < 152; ++k)
        for (const char *v : {"4", "20", "0", "100"}) args.push_back(v);
    for (int k = 0; k < 152; ++k) args.push_back(k % 2 ? "1" : "0");
    return args;
}

struct memcheck_case {
    const char *name;
    char letter;
};

// Names the case in test names and failure messages.
void PrintTo(const memcheck_case &c, std::ostream *os) { *os << c.name; }

class Memcheck : public ::testing::TestWithParam<memcheck_case> {
  protected:
    void SetUp() override {
        if (sanitized_build) GTEST_SKIP() << "the plug-in of this build is instrumented by the sanitizers";
        if (emulated_build) GTEST_SKIP() << "valgrind does not run under the emulator";
#ifdef LINEAR_PLUGIN_STATIC
        GTEST_SKIP() << "memcheck needs the dynamically linked plug-in (LINEAR_STATIC=OFF; scripts/test-sanitize runs that build)";
#endif
        ASSERT_EQ(run_command({"valgrind", "--version"}).status, 0) << "valgrind is missing (scripts/install-deps)";
        write_logger();
    }
};

TEST_P(Memcheck, CommandRunsWithoutAnyMemoryError) {
    const char letter = GetParam().letter;
    if (letter == 'r') {
        ASSERT_TRUE(fixture::open_logger_side());
        const pid_t loop =
            start_background(memcheck({plugin_executable_path, "-r"}), "/var/www/loop.out");
        ASSERT_TRUE(harness::attach_server(60.0));
        // A few seconds of cycles on a changing T image.
        unsigned char image[fixture::image_size];
        const fixture::cell_forms forms = fixture::forms_from_logger_files();
        for (uint32_t n = 1; n <= 30; ++n) {
            fixture::sequence_image(n, forms, image);
            fixture::write_t_image(image);
            usleep(100 * 1000);
        }
        unsigned char published[fixture::image_size];
        fixture::sequence_image(31, forms, image);
        fixture::write_t_image(image);
        EXPECT_TRUE(harness::wait_until([&] {
            fixture::read_server_image(published);
            return fixture::sequence_number(published) == 31;
        }, 30.0));
        ASSERT_TRUE(harness::alive(loop));
        kill(loop, SIGTERM);  // memcheck reports when its client dies of a signal
        int st = 0;
        while (waitpid(loop, &st, 0) < 0 && errno == EINTR) {
        }
    } else {
        std::vector<std::string> command{plugin_executable_path, std::string("-") + letter};
        if (letter == 's') command = save_arguments();
        const command_result r = run_command(memcheck(command));
        EXPECT_EQ(r.status, 0) << read_file(log_path);
        EXPECT_NE(r.out, "");
    }
    const std::string log = read_file(log_path);
    EXPECT_NE(log.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << log;
    EXPECT_EQ(log.find("definitely lost: "), log.find("definitely lost: 0 bytes")) << log;
}

INSTANTIATE_TEST_SUITE_P(Commands, Memcheck,
                         ::testing::Values(memcheck_case{"register_export", 'g'},
                                           memcheck_case{"values_viewer", 'v'},
                                           memcheck_case{"page_script", 'j'},
                                           memcheck_case{"save_command", 's'},
                                           memcheck_case{"config_page", 'c'},
                                           memcheck_case{"scaling_loop", 'r'}),
                         [](const ::testing::TestParamInfo<memcheck_case> &info) { return info.param.name; });

}  // namespace
