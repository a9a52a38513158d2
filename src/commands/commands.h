// The plug-in's commands, one per command letter. Each returns the process's
// exit status: 0 on every path the command controls, since the web host
// inserts what a command prints into its page whatever the status.
#ifndef LINEAR_COMMANDS_COMMANDS_H
#define LINEAR_COMMANDS_COMMANDS_H

namespace linear {

int dispatch(int argc, char **argv);

int run_register_export();                   // -g
int run_values_viewer();                     // -v
int run_scaling_loop();                      // -r, returns only at a start-up failure
int run_page_script();                       // -j
int run_save_command(int argc, char **argv); // -s
int run_config_page();                       // -c

}  // namespace linear

#endif
