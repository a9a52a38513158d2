// The plug-in's commands, one per command letter. Each returns the process's
// exit status.
#ifndef LINEAR_COMMANDS_H
#define LINEAR_COMMANDS_H

int dispatch(int argc, char **argv);

int run_register_export();                   // -g
int run_values_viewer();                     // -v
int run_scaling_loop();                      // -r, returns only at a start-up failure
int run_page_script();                       // -j
int run_save_command(int argc, char **argv); // -s
int run_config_page();                       // -c

#endif
