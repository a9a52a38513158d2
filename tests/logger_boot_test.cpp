// The logger's boot as its stand-ins run it (host/boot/logger-boot.sh, with
// the plug-in's facts from logger-files --logger), under the machine's
// POSIX shell as the board's busybox shell runs it: a first boot leaves the
// folders the plug-in needs and the very files a save leaves, a bad
// description selects nothing, and the boot it prepares publishes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "commands/boot_files.h"
#include "exchange/memory.h"
#include "exchange_harness.h"
#include "files/paths.h"
#include "logger_fixture.h"
#include "test_support.h"

namespace {

using namespace linear;

std::string source_dir() {
    const std::string here = __FILE__;  // tests/ of the source tree
    return here.substr(0, here.rfind('/')) + "/..";
}

// The folder of the stand-ins that the boot runs. In a cross build the shell
// cannot start a program of the target itself: each runs through a script
// that hands it to the sandbox's emulator, as the installed plug-in does.
std::string logger_tools() {
    const std::string built = build_dir() + "/../host";
    const char *emulator = std::getenv("LINEAR_EMULATOR");
    if (emulator == nullptr || *emulator == '\0') return built;
    const std::string tools = "/var/tmp/logger-tools";
    EXPECT_EQ(shell("mkdir -p " + tools), 0);
    for (const char *name : {"logger-files", "acquire"}) {
        fixture::write_file(tools + "/" + name,
                            "#!/bin/sh\nexec " + std::string(emulator) + " " + built + "/" + name + " \"$@\"\n");
        chmod((tools + "/" + name).c_str(), 0755);
    }
    return tools;
}

// Runs script in sh after sourcing the logger's boot. Its output goes
// through files: the processes that a boot leaves running would hold pipes
// open.
command_result in_boot_shell(const std::string &script) {
    fixture::write_file("/var/tmp/boot-script", "logger_tools=" + logger_tools() + "\n. " + source_dir() +
                                                    "/host/boot/logger-boot.sh && " + script + "\n");
    command_result r;
    r.status = shell("sh /var/tmp/boot-script > /var/tmp/boot-out 2> /var/tmp/boot-err < /dev/null");
    r.out = read_file("/var/tmp/boot-out");
    r.err = read_file("/var/tmp/boot-err");
    return r;
}

struct file_state {
    std::string bytes;
    mode_t mode = 0;
};

file_state state_of(const char *path) {
    struct stat st {};
    if (stat(path, &st) != 0) return {"<missing>", 0};
    return {read_file(path), st.st_mode & 07777};
}

std::string parent(const std::string &path) { return path.substr(0, path.rfind('/')); }

constexpr char description_path[] = "/var/tmp/description";

TEST(LoggerBoot, FirstBootMakesTheFoldersAndSelectsThePluginAsASaveDoes) {
    // What a save leaves on an empty disk.
    ASSERT_EQ(run_plugin(fixture::save_values{}.args()).status, 0);
    const file_state saved_selection = state_of(ai_plugin_path);
    const file_state saved_script = state_of(ai_plugin_script_path);
    ASSERT_EQ(saved_script.bytes, boot_script_text);
    ASSERT_EQ(shell(std::string("rm ") + ai_plugin_path + " " + ai_plugin_script_path), 0);

    // Folders left with other modes are given the logger's.
    ASSERT_EQ(shell(std::string("chmod 0700 ") + parent(settings_file_path) + " && chmod 0777 " +
                    parent(sat_cfg_prefix)),
              0);
    fixture::write_file(description_path, "slot A present modes 1 1 1 1 0 0 0 0\nlabel A1 Pressure\n");
    const command_result boot = in_boot_shell(std::string("logger_first_boot ") + description_path + " /var/tmp");
    ASSERT_EQ(boot.status, 0) << boot.err;

    EXPECT_EQ(state_of(ai_plugin_path).bytes, saved_selection.bytes);
    EXPECT_EQ(state_of(ai_plugin_path).mode, saved_selection.mode);
    EXPECT_EQ(state_of(ai_plugin_script_path).bytes, saved_script.bytes);
    EXPECT_EQ(state_of(ai_plugin_script_path).mode, saved_script.mode);

    const command_result folders = in_boot_shell("for f in $logger_folders; do stat -c '%n %a %u:%g' $f; done");
    ASSERT_EQ(folders.status, 0) << folders.err;
    for (const char *path : {plugin_executable_path, settings_file_path, ai_plugin_path, slot_settings_path,
                             sat_cfg_prefix, generating_info_path})
        EXPECT_NE(folders.out.find(parent(path) + " 755 0:0\n"), std::string::npos)
            << parent(path) << " among\n" << folders.out;

    EXPECT_TRUE(file_exists(slot_settings_path));
    EXPECT_EQ(read_file(labels_path), "Pressure\n");
    // The register map holds the plug-in's zones inside the logger's items.
    const std::string table = read_file(register_table_path);
    EXPECT_EQ(table.rfind("<SI name = \"RegisterTable\" type = \"list\">\n   <SI name = \"Zones\" type = \"list\">\n", 0), 0u)
        << table;
    EXPECT_NE(table.find("Range_IDMin"), std::string::npos) << table;
    const std::string end = "   </SI>\n</SI>\n";
    EXPECT_EQ(table.substr(table.size() - end.size()), end);
}

TEST(LoggerBoot, BadDescriptionFailsTheFirstBootAndSelectsNothing) {
    fixture::write_file(description_path, "slot D present\n");
    const command_result boot = in_boot_shell(std::string("logger_first_boot ") + description_path + " /var/tmp");
    EXPECT_EQ(boot.status, 1);
    EXPECT_NE(boot.err.find("a slot is A, B or C, not 'D'"), std::string::npos) << boot.err;
    EXPECT_FALSE(file_exists(ai_plugin_path));
    EXPECT_FALSE(file_exists(ai_plugin_script_path));
}

TEST(LoggerBoot, AcquisitionAndBootScriptStartAPublishingLoop) {
    fixture::write_file(description_path, "slot A present modes 1 1 1 1 1 1 1 1\n");
    const command_result boot =
        in_boot_shell(std::string("logger_first_boot ") + description_path +
                      " /var/tmp && logger_start_acquisition /var/tmp --sequence && echo \"$acquisition_pid\" && "
                      "logger_run_boot_script /var/tmp/boot.log");
    ASSERT_EQ(boot.status, 0) << boot.err;
    EXPECT_TRUE(fixture::segment_exists(t_segment_key));
    const pid_t acquisition = std::atoi(boot.out.c_str());
    ASSERT_GT(acquisition, 1) << boot.out;
    EXPECT_EQ(kill(acquisition, 0), 0) << "the acquisition runs";
    EXPECT_TRUE(harness::attach_server()) << "the loop that the boot script started made the server segment";
}

}  // namespace
