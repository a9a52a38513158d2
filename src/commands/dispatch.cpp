// Command dispatch: the second character of the first argument selects one
// command per run; anything else is silently ignored.
#include "commands/commands.h"

namespace linear {

int dispatch(int argc, char **argv) {
    // A missing or empty first argument is treated like an unknown letter.
    if (argc < 2 || argv[1][0] == '\0') return 0;
    switch (argv[1][1]) {
    case 'g': return run_register_export();
    case 'v': return run_values_viewer();
    case 'r': return run_scaling_loop();
    case 'j': return run_page_script();
    case 's': return run_save_command(argc, argv);
    case 'c': return run_config_page();
    default: return 0;
    }
}

}  // namespace linear
