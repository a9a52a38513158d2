// The plug-in's commands, one row each: the letter that selects it (the
// second character of the first argument), what it is, whether the logger's
// web pages run it, whether its values follow the option, and the function
// that runs it. The dispatch runs the row of the letter; the web host lets
// through only the rows that the pages run, from the list that
// host/logger-files --commands makes of this table. A new command is one row
// (and that list written again: WebHost.* fails until it is).
#ifndef LINEAR_COMMANDS_COMMAND_TABLE_H
#define LINEAR_COMMANDS_COMMAND_TABLE_H

#include <string_view>

#include "commands/commands.h"

namespace linear {

struct plugin_command {
    char letter;
    const char *name;   // a key for the web host: "scaling_loop"
    const char *what;   // for people: "the scaling loop"
    bool run_by_pages;  // the web pages run it (the others: the logger's boot and its export)
    bool takes_values;  // arguments after the option are its values (the others run alone)
    int (*run)(int argc, char **argv);
};

// A command that reads no argument, in the dispatch's one signature.
template <int (*command)()>
int without_arguments(int, char **) {
    return command();
}

// In the order of their letters, which is the order the web host names them in.
inline constexpr plugin_command plugin_commands[] = {
    {'c', "config_page", "the configuration form", true, false, without_arguments<run_config_page>},
    {'g', "register_export", "the register map export", false, false, without_arguments<run_register_export>},
    {'j', "page_script", "the configuration form's script", true, false, without_arguments<run_page_script>},
    {'r', "scaling_loop", "the scaling loop", false, false, without_arguments<run_scaling_loop>},
    {'s', "save", "the save", true, true, run_save_command},
    {'v', "values_viewer", "the values viewer", true, false, without_arguments<run_values_viewer>},
};

// The dispatch reads one character: every row has its own, and none is the
// end of the option, which selects nothing.
constexpr bool letters_are_distinct() {
    for (const plugin_command &a : plugin_commands) {
        if (a.letter == '\0') return false;
        int same = 0;
        for (const plugin_command &b : plugin_commands) same += a.letter == b.letter;
        if (same != 1) return false;
    }
    return true;
}
static_assert(letters_are_distinct(), "each command has its own letter");

// The row of a command by its name, for code that must know one command
// (a name that no row has does not compile).
constexpr const plugin_command &command_named(std::string_view name) {
    for (const plugin_command &c : plugin_commands)
        if (name == c.name) return c;
    throw "no command has this name";
}

// The stand-ins tell a running scaling loop by its letter.
inline constexpr char scaling_loop_letter = command_named("scaling_loop").letter;

}  // namespace linear

#endif
