// The command letter, run as the logger runs the plug-in: only the second
// character of the first argument chooses, and anything that is not a
// command prints nothing, writes nothing and ends with status 0.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logger_fixture.h"
#include "files/paths.h"
#include "settings/settings_file.h"
#include "test_support.h"

extern char **environ;

namespace {

using namespace linear;

const std::string save_error_start = "Error while saving settings.. <br>";

std::vector<std::string> save_values() {
    fixture::save_values form;
    for (auto &v : form.v) v = "1";
    return form.args();
}

// Everything a command could leave behind in the sandbox's private folders.
std::string written_files() {
    return run_command({"sh", "-c", "cd /var/www && find . -type f ! -path ./plug-in/ai/linear.cgi | sort; "
                                    "find /home/qor -type f | sort"})
        .out;
}

// Every test starts with no file in /var/www but the plug-in and none in
// /home/qor, also when the tests of this file share one sandbox.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        shell("find /var/www /home/qor -type f ! -path /var/www/plug-in/ai/linear.cgi -delete");
    }
};

TEST_F(Dispatch, AnythingButACommandLetterDoesNothing) {
    const std::vector<std::vector<std::string>> runs = {
        {},          {""},   {"-"},    {"x"},    {"-J"},  {"-S"}, {"-G"},   {"-V"}, {"-R"},
        {"-C"},      {"-x"}, {"-a"},   {"--"},   {"- j"}, {"j"}, {"-\x01"}, {"-", "-j"},
        {"", "-s"},  {"-S", "1", "2"}};
    for (const auto &args : runs) {
        std::string shown;
        for (const auto &a : args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const auto r = run_plugin(args);
        EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes printed";
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(written_files(), "");
}

// A program may be started with no arguments at all, not even its name.
TEST_F(Dispatch, EmptyArgumentVectorDoesNothing) {
    char *argv[] = {nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, plugin_executable_path, nullptr, nullptr, argv, environ), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(written_files(), "");
}

TEST_F(Dispatch, OnlyTheSecondCharacterChoosesTheCommand) {
    const std::string script = run_plugin({"-j"}).out;
    ASSERT_EQ(script.rfind("<script type=\"text/javascript\">", 0), 0u);
    for (const std::string arg : {"xj", "jj", "+j", "-jx", "-j-s", "/j"}) {
        SCOPED_TRACE(arg);
        const auto r = run_plugin({arg, "ignored"});
        EXPECT_EQ(r.out, script);
        EXPECT_EQ(r.status, 0);
    }
    // The save command reads its values by position after the letter,
    // whatever else the first argument holds.
    for (const std::string arg : {"-s", "ss", "-sj"}) {
        SCOPED_TRACE(arg);
        auto args = save_values();
        args[0] = arg;
        const auto r = run_plugin(args);
        EXPECT_EQ(r.out.rfind("<center><br><b>Configuration saved.</b>", 0), 0u);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(settings_file_path).size(), static_cast<size_t>(settings_file_size));
    }
    EXPECT_EQ(run_plugin({"-sj"}).out.rfind(save_error_start, 0), 0u) << "too few values for the save";
}

TEST_F(Dispatch, PageScriptAndSaveRunWithoutAnyLoggerFile) {
    EXPECT_EQ(written_files(), "");
    const auto j = run_plugin({"-j"});
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(j.out.rfind("<script type=\"text/javascript\">function save_linear(", 0), 0u);
    EXPECT_EQ(written_files(), "");
    const auto s = run_plugin(save_values());
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out.rfind("<center><br><b>Configuration saved.</b>", 0), 0u);
    EXPECT_EQ(written_files(), "./ai-plugin\n./ai-plugin.sh\n./plug-in/cfg/linear.cfg\n");
}

}  // namespace
