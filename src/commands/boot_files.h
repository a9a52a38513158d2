// What a save leaves for the logger's boot: the plug-in selection file's
// text and the boot script with its mode. The logger's boot runs the boot
// script, which starts this plug-in's scaling loop; a logger's first boot
// writes the same two files, so that it starts as after a save.
#ifndef LINEAR_COMMANDS_BOOT_FILES_H
#define LINEAR_COMMANDS_BOOT_FILES_H

#include <sys/types.h>

namespace linear {

constexpr char plugin_selection_text[] = "linear.cgi\n";                          // ai_plugin_path
constexpr char boot_script_text[] = "#!/bin/bash\n/var/www/plug-in/ai/linear.cgi -r &\n";  // ai_plugin_script_path
constexpr mode_t boot_script_mode = 0755;

}  // namespace linear

#endif
