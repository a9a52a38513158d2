// Command dispatch: the second character of the first argument selects one
// command per run (commands/command_table.h); anything else is silently
// ignored.
#include "commands/command_table.h"

namespace linear {
namespace {

constexpr int command_count = sizeof plugin_commands / sizeof plugin_commands[0];

// Row i and on, unrolled by the compiler: each row's function is a constant
// here, so a command is a direct call, as from a switch, and the table itself
// stays out of the program.
template <int i = 0>
int run_command(char letter, int argc, char **argv) {
    if constexpr (i == command_count) {
        return 0;
    } else {
        constexpr plugin_command row = plugin_commands[i];
        if (letter == row.letter) return row.run(argc, argv);
        return run_command<i + 1>(letter, argc, argv);
    }
}

}  // namespace

int dispatch(int argc, char **argv) {
    // A missing or empty first argument is treated like an unknown letter.
    if (argc < 2 || argv[1][0] == '\0') return 0;
    return run_command(argv[1][1], argc, argv);
}

}  // namespace linear
