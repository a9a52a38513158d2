// Command dispatch: the second character of the first argument selects one
// command per run (commands/command_table.h); anything else is silently
// ignored.
#include "commands/command_table.h"

namespace linear {
namespace {

constexpr int command_count = sizeof plugin_commands / sizeof plugin_commands[0];

// The dispatch is a switch over the rows, so that the compiler makes of it
// the jump table that a switch over the letters always was: a command costs
// the same few instructions whatever its row. The switch has room for
// dispatch_rows rows; a place past the table's end has a case that no
// letter reaches (past every byte's value) and runs nothing.
constexpr int dispatch_rows = 8;
static_assert(command_count <= dispatch_rows, "the dispatch's switch has a case for every row");

template <int i>
constexpr int case_of = i < command_count ? static_cast<unsigned char>(plugin_commands[i].letter) : 256 + i;

template <int i>
int run_row(int argc, char **argv) {
    if constexpr (i < command_count)
        return plugin_commands[i].run(argc, argv);
    else
        return 0;
}

}  // namespace

int dispatch(int argc, char **argv) {
    // A missing or empty first argument is treated like an unknown letter.
    if (argc < 2 || argv[1][0] == '\0') return 0;
    const int letter = static_cast<unsigned char>(argv[1][1]);
    switch (letter) {
    case case_of<0>: return run_row<0>(argc, argv);
    case case_of<1>: return run_row<1>(argc, argv);
    case case_of<2>: return run_row<2>(argc, argv);
    case case_of<3>: return run_row<3>(argc, argv);
    case case_of<4>: return run_row<4>(argc, argv);
    case case_of<5>: return run_row<5>(argc, argv);
    case case_of<6>: return run_row<6>(argc, argv);
    case case_of<7>: return run_row<7>(argc, argv);
    default: return 0;
    }
}

}  // namespace linear
