// Fixed paths of the plug-in and of the logger that hosts it. They are the
// product's contract with the logger: never options, never settings.
#ifndef LINEAR_FILES_PATHS_H
#define LINEAR_FILES_PATHS_H

namespace linear {

// The folder of the logger's plug-ins, one folder each: the web host runs
// only a program inside it.
constexpr const char plugin_root_path[] = "/var/www/plug-in";

// The plug-in's own files and the plug-in selection files.
constexpr const char plugin_executable_path[] = "/var/www/plug-in/ai/linear.cgi";
constexpr const char settings_file_path[] = "/var/www/plug-in/cfg/linear.cfg";
constexpr const char ai_plugin_path[] = "/var/www/ai-plugin";
constexpr const char ai_plugin_script_path[] = "/var/www/ai-plugin.sh";

// True when `path` names something inside `folder` (its text, then "/").
constexpr bool lies_inside(const char *path, const char *folder) {
    for (; *folder != '\0'; ++path, ++folder)
        if (*path != *folder) return false;
    return *path == '/' && path[1] != '\0';
}
static_assert(lies_inside(plugin_executable_path, plugin_root_path), "the plug-in lies in the plug-ins' folder");
static_assert(lies_inside(settings_file_path, plugin_root_path), "its settings lie in the plug-ins' folder");

// The logger's configuration files, read by the plug-in.
constexpr const char slot_settings_path[] = "/home/qor/5306.qor";
constexpr const char sat_table_path[] = "/home/qor/sat.qor";
constexpr const char sat_f_r_path[] = "/home/qor/sat_f_r.qor";
constexpr const char labels_path[] = "/home/qor/labels.lbl";
constexpr const char float_flag_path[] = "/home/qor/float_enabled";
constexpr const char sat_cfg_prefix[] = "/home/qor/sat/sat_";

// The logger's register map, to which the export appends.
constexpr const char register_table_path[] = "/var/www/registertable.sic";
constexpr const char dictionary_path[] = "/var/www/dictionary.sic";
constexpr const char generating_info_path[] = "/var/www/drivers/cfg/generating_info.inf";

}  // namespace linear

#endif
