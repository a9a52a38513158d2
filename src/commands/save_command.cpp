// Save command (-s): takes the settings values from the command line,
// stores them in the settings file and makes this plug-in the logger's
// active analog-input plug-in: records linear.cgi in /var/www/ai-plugin,
// rewrites the boot script and stops the previously active plug-in (unless
// it is this one). The three files are prepared first and replaced together
// only when all three are ready; the previous plug-in is stopped only once
// they are, so a save that fails stops nothing.
#include <dirent.h>
#include <regex.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "commands/boot_files.h"
#include "commands/commands.h"
#include "files/paths.h"
#include "files/read.h"
#include "files/replace.h"
#include "settings/save_arguments.h"
#include "settings/settings_file.h"
#include "text/posted_value.h"

namespace linear {
namespace {

constexpr int first_value_argument = 2;  // after the program and "-s"
constexpr int save_argument_count = first_value_argument + save_value_count;

constexpr char success_text[] = "<center><br><b>Configuration saved.</b> <br />To start the data acquisition and use new settings please <b>reboot</b> the device now! <br><br> <input type=\"button\" value=\"Reboot\" class=\"btn_red\" onmouseover=\"this.className='btn_red_hover'\" onmouseout=\"this.className='btn_red'\" onclick=\"reboot();\"> - <input type=\"button\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\" onclick=\"window.location = 'inputs-configuration.php'\"> <br /><br /></center>";
constexpr char error_text[] = "Error while saving settings.. <br> Please try again. <center><input type=\"button\" onclick=\"window.location.href = 'inputs-configuration.php';\" class=\"btn_green\" onmouseover=\"this.className='btn_green_hover'\" onmouseout=\"this.className='btn_green'\" value=\"Back\"> <br /> <br /></center> \n";

// Names beginning with this are this plug-in: nothing is stopped for them.
constexpr char own_prefix[] = "linear";
constexpr size_t own_prefix_length = sizeof own_prefix - 1;

// The longest name of an active plug-in. The kill command line of earlier
// releases ("kill -9 `pgrep NAME`") had to fit 1024 bytes with its
// 15-character prefix, closing backtick and terminator, which bounds a name
// at 1007 characters; a longer name never named a plug-in that could be
// stopped. The file is read up to 64 KiB; a larger one names nothing.
constexpr std::size_t max_name_length = 1024 - 15 - 2;  // 1007
constexpr std::size_t name_file_limit = 64 * 1024;

// A process's name as the kernel reports it in /proc/PID/stat (at most 15
// characters) and the start of that line; larger lines are cut, which the
// name, at their start, survives.
constexpr std::size_t stat_line_size = 511;

void print_error() {
    std::fputs(error_text, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// The range values as posted, each field left as the page showed it from
// `shown` keeping shown's value; the enable flags as posted.
linear_settings settings_from_arguments(char **argv, const linear_settings &shown) {
    char **values = argv + first_value_argument;
    linear_settings s;
    for (int k = 0; k < channel_count; ++k) {
        s.in_min[k] = posted_range_value(values[range_value_index(k, in_min_field)], shown.in_min[k]);
        s.in_max[k] = posted_range_value(values[range_value_index(k, in_max_field)], shown.in_max[k]);
        s.out_min[k] = posted_range_value(values[range_value_index(k, out_min_field)], shown.out_min[k]);
        s.out_max[k] = posted_range_value(values[range_value_index(k, out_max_field)], shown.out_max[k]);
    }
    for (int k = 0; k < channel_count; ++k) s.ch_en[k] = std::atoi(values[enable_value_index(k)]);
    return s;
}

// The name in /var/www/ai-plugin with every CR and LF removed; nothing when
// the file cannot be read or the name is longer than a plug-in's can be.
std::optional<std::string> read_active_plugin_name() {
    const std::optional<std::string> text = read_whole_file(ai_plugin_path, name_file_limit);
    if (!text) return std::nullopt;
    std::string name;
    for (const char c : *text) {
        if (c == '\r' || c == '\n') continue;
        if (name.size() == max_name_length) return std::nullopt;
        name += c;
    }
    return name;
}

bool is_own_name(const char *name) { return std::strncmp(name, own_prefix, own_prefix_length) == 0; }

// The process name of pid from /proc/PID/stat: the text between the first
// '(' and the last ')'. False when the process is gone or the line is odd.
bool process_name(const char *pid, std::string &name) {
    char path[64];
    if (std::snprintf(path, sizeof path, "/proc/%s/stat", pid) >= static_cast<int>(sizeof path)) return false;
    const std::optional<std::string> line = read_file_start(path, stat_line_size);
    if (!line || line->empty()) return false;
    const std::size_t open_paren = line->find('(');
    const std::size_t close_paren = line->rfind(')');
    if (open_paren == std::string::npos || close_paren == std::string::npos || close_paren < open_paren)
        return false;
    name.assign(*line, open_paren + 1, close_paren - open_paren - 1);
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
        std::string name;
        while (const dirent *e = readdir(proc)) {
            if (!all_digits(e->d_name)) continue;
            const long pid = std::strtol(e->d_name, nullptr, 10);
            if (pid <= 0 || pid == self) continue;
            if (!process_name(e->d_name, name)) continue;
            if (regexec(&re, name.c_str(), 0, nullptr, 0) == 0) kill(static_cast<pid_t>(pid), SIGKILL);
        }
        closedir(proc);
    }
    regfree(&re);
}

// The name as the shell of earlier releases split it in the kill command
// line ("kill -9 `pgrep NAME`"): its one word between blanks and tabs.
// Nothing when it holds no word (pgrep got no pattern) or more than one
// (pgrep refused the second): nothing was stopped then.
std::optional<std::string> single_word(const std::string &name) {
    constexpr char blanks[] = " \t";
    const std::size_t start = name.find_first_not_of(blanks);
    if (start == std::string::npos) return std::nullopt;
    const std::size_t end = name.find_first_of(blanks, start);
    if (end != std::string::npos && name.find_first_not_of(blanks, end) != std::string::npos) return std::nullopt;
    return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void stop_previous_plugin(const std::optional<std::string> &name) {
    // No name (no readable file, or an overlong name) stops nothing, and
    // neither does one without a word (empty, line ends or blanks only).
    if (!name) return;
    const std::optional<std::string> word = single_word(*name);
    if (!word || is_own_name(word->c_str())) return;
    stop_processes_named(word->c_str());
}

}  // namespace

int run_save_command(int argc, char **argv) {
    if (argc < save_argument_count) {
        print_error();
        return 0;
    }
    // The settings the configuration page showed, read as it reads them.
    const linear_settings shown = read_settings_file(true).value_or(linear_settings{});
    const linear_settings settings = settings_from_arguments(argv, shown);
    // Read before the set replaces it.
    const std::optional<std::string> previous = read_active_plugin_name();
    replacement_set files;
    const bool saved = prepare_settings_file(files, settings) &&
                       files.prepare(ai_plugin_path, plugin_selection_text, sizeof plugin_selection_text - 1,
                                     existing_file_mode) &&
                       files.prepare(ai_plugin_script_path, boot_script_text, sizeof boot_script_text - 1,
                                     exact_file_mode(boot_script_mode)) &&
                       files.commit();
    if (!saved) {
        print_error();
        return 0;
    }
    stop_previous_plugin(previous);
    std::fputs(success_text, stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace linear
