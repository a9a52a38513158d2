// Save command (-s): takes the 760 settings values from the command line,
// stores them in the settings file, then makes this plug-in the logger's
// active analog-input plug-in: stops the previously active one (unless it is
// this one), records linear.cgi in /var/www/ai-plugin and rewrites the boot
// script. Nothing after the settings file happens unless that file was
// written whole.
#include <dirent.h>
#include <fcntl.h>
#include <regex.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "paths.h"
#include "settings_store.h"

namespace {

constexpr int range_values_per_channel = 4;
constexpr int first_value_argument = 2;  // after the program and "-s"
constexpr int first_enable_argument = first_value_argument + range_values_per_channel * cfg_data_size;  // 610
constexpr int save_argument_count = first_enable_argument + cfg_data_size;  // 762

constexpr char success_text[] = "<center><br><b>Configuration saved.</b> <br />To start the data acquisition and use new settings please <b>reboot</b> the device now! <br><br> <input type=\"button\" value=\"Reboot\" class=\"btn_red\" onmouseover=\"this.className='btn_red_hover'\" onmouseout=\"this.className='btn_red'\" onclick=\"reboot();\"> - <input type=\"button\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\" onclick=\"window.location = 'inputs-configuration.php'\"> <br /><br /></center>";
constexpr char error_text[] = "Error while saving settings.. <br> Please try again. <center><input type=\"button\" onclick=\"window.location.href = 'inputs-configuration.php';\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\"> <br /> <br /></center> \n";

constexpr char own_plugin_name[] = "linear.cgi\n";
constexpr char boot_script[] = "#!/bin/bash\n/var/www/plug-in/ai/linear.cgi -r &\n";
constexpr mode_t boot_script_mode = 0755;

// Names beginning with this are this plug-in: nothing is stopped for them.
constexpr char own_prefix[] = "linear";
constexpr size_t own_prefix_length = sizeof own_prefix - 1;

// The active plug-in's name and its terminator. The kill command line of
// earlier releases ("kill -9 `pgrep NAME`") had to fit 1024 bytes with its
// 15-character prefix and closing backtick, which bounds a name at 1007
// characters; a longer name never named a plug-in that could be stopped.
constexpr int name_buffer_size = 1024;
constexpr int kill_prefix_length = 15;
constexpr int max_name_length = name_buffer_size - kill_prefix_length - 2;  // 1007
char bufferp[name_buffer_size];

// A process's name as the kernel reports it in /proc/PID/stat (at most 15
// characters) and the start of that line; larger lines are cut, which the
// name, at their start, survives.
constexpr int stat_line_size = 512;
char stat_line[stat_line_size];

void print_error() {
    std::fputs(error_text, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

void parse_arguments(char **argv) {
    for (int k = 0; k < cfg_data_size; ++k) {
        char **v = argv + first_value_argument + range_values_per_channel * k;
        in_min[k] = static_cast<float>(std::atof(v[0]));
        in_max[k] = static_cast<float>(std::atof(v[1]));
        out_min[k] = static_cast<float>(std::atof(v[2]));
        out_max[k] = static_cast<float>(std::atof(v[3]));
    }
    for (int k = 0; k < cfg_data_size; ++k) ch_en[k] = std::atoi(argv[first_enable_argument + k]);
}

enum class name_state { usable, too_long };

// Reads /var/www/ai-plugin into bufferp with every CR and LF removed. A
// missing file is an empty name.
name_state read_active_plugin_name() {
    bufferp[0] = '\0';
    FILE *f = std::fopen(ai_plugin_path, "r");
    if (f == nullptr) return name_state::usable;
    int length = 0;
    name_state state = name_state::usable;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\r' || c == '\n') continue;
        if (length == max_name_length) {
            state = name_state::too_long;
            break;
        }
        bufferp[length++] = static_cast<char>(c);
    }
    bufferp[length] = '\0';
    std::fclose(f);
    return state;
}

bool is_own_name(const char *name) { return std::strncmp(name, own_prefix, own_prefix_length) == 0; }

// The process name of pid from /proc/PID/stat: the text between the first
// '(' and the last ')'. False when the process is gone or the line is odd.
bool process_name(const char *pid, char *name, size_t name_size) {
    char path[64];
    if (std::snprintf(path, sizeof path, "/proc/%s/stat", pid) >= static_cast<int>(sizeof path)) return false;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    const ssize_t n = read(fd, stat_line, sizeof stat_line - 1);
    close(fd);
    if (n <= 0) return false;
    stat_line[n] = '\0';
    const char *open_paren = std::strchr(stat_line, '(');
    const char *close_paren = std::strrchr(stat_line, ')');
    if (open_paren == nullptr || close_paren == nullptr || close_paren < open_paren) return false;
    const size_t length = static_cast<size_t>(close_paren - open_paren - 1);
    if (length >= name_size) return false;
    std::memcpy(name, open_paren + 1, length);
    name[length] = '\0';
    return true;
}

bool all_digits(const char *s) {
    if (*s == '\0') return false;
    for (; *s != '\0'; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Sends SIGKILL to every process whose name matches the pattern as pgrep
// matches it: an extended regular expression searched for anywhere in the
// process name. The pattern is never given to a shell. This process itself
// is never a target; an invalid pattern stops nothing.
void stop_processes_named(const char *pattern) {
    regex_t re;
    if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0) return;
    DIR *proc = opendir("/proc");
    if (proc != nullptr) {
        const pid_t self = getpid();
        char name[stat_line_size];
        while (const dirent *e = readdir(proc)) {
            if (!all_digits(e->d_name)) continue;
            const long pid = std::strtol(e->d_name, nullptr, 10);
            if (pid <= 0 || pid == self) continue;
            if (!process_name(e->d_name, name, sizeof name)) continue;
            if (regexec(&re, name, 0, nullptr, 0) == 0) kill(static_cast<pid_t>(pid), SIGKILL);
        }
        closedir(proc);
    }
    regfree(&re);
}

void stop_previous_plugin() {
    if (read_active_plugin_name() == name_state::too_long) return;
    // An empty name (no file, or a file of line ends only) names no plug-in.
    if (bufferp[0] == '\0' || is_own_name(bufferp)) return;
    stop_processes_named(bufferp);
}

// Replaces the content of a selection file in place (as the shell's
// redirection did, so a link or the file's owner are kept) and checks it.
bool write_selection_file(const char *path, const char *text, mode_t mode, bool force_mode) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = !force_mode || fchmod(fd, mode) == 0;
    const size_t length = std::strlen(text);
    ok = ok && write(fd, text, length) == static_cast<ssize_t>(length);
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    return ok;
}

}  // namespace

int run_save_command(int argc, char **argv) {
    if (argc < save_argument_count) {
        print_error();
        return 0;
    }
    parse_arguments(argv);
    if (!write_linear_cfg()) {
        print_error();
        return 0;
    }
    stop_previous_plugin();
    const bool selected = write_selection_file(ai_plugin_path, own_plugin_name, 0666, false) &&
                          write_selection_file(ai_plugin_script_path, boot_script, boot_script_mode, true);
    if (!selected) {
        print_error();
        return 0;
    }
    std::fputs(success_text, stdout);
    std::fflush(stdout);
    return 0;
}
