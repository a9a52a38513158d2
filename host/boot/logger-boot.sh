# The logger's boot as its stand-ins run it: sourced by scripts/demo,
# host/plant/logger and the board's /etc/init.d/rcS, so that the three boot
# one logger. What a first boot writes on an empty disk, the acquisition
# that provides the exchange memory's keys, and the boot script that starts
# the active plug-in are the steps here; the logger's fixed paths, IPC keys,
# folders, and the selection and boot script that a save leaves are the
# plug-in's own, from logger-files --logger (set as shell variables when
# this is sourced).
#
# Set logger_tools to the folder of the stand-ins (logger-files, acquire)
# before sourcing; sourcing fails when their facts cannot be read. POSIX sh
# with local variables (busybox's shell, dash and bash have them): the
# board's shell runs it as bash does.

logger_facts=$("$logger_tools/logger-files" --logger shell) || {
  echo "logger-boot: $logger_tools/logger-files --logger shell failed" >&2
  return 1
}
eval "$logger_facts"

# A hundredth of a second (busybox's usleep where there is one).
logger_pause() { usleep 10000 2>/dev/null || sleep 0.01; }

# logger_first_boot DESCRIPTION LOGS: what the logger's installation leaves
# on an empty disk: its folders (root's, 0755), its configuration files from
# DESCRIPTION (logger-files statements), its register map with the
# plug-in's slot channels added by -g, and this plug-in selected with the
# boot script a save writes (its mode as the save gives it). The tools' logs
# go to the folder LOGS. Status 1, the reason on standard error, at the
# first step that fails.
logger_first_boot() {
  local folder
  for folder in $logger_folders; do
    mkdir -p "$folder" && chown "$logger_owner" "$folder" && chmod "$logger_folder_mode" "$folder" ||
      { echo "cannot make the logger's folder $folder" >&2; return 1; }
  done
  "$logger_tools/logger-files" -f "$1" > "$2/logger-files.log" 2>&1 ||
    { echo "cannot write the logger's files: $(cat "$2/logger-files.log")" >&2; return 1; }
  # The register map: the logger writes the enclosing items of its register
  # table and data dictionary and runs the plug-in's -g between them, which
  # appends the zones (6 blanks deep) and the dictionary blocks (9 deep).
  printf '%s\n' '<SI name = "RegisterTable" type = "list">' \
                '   <SI name = "Zones" type = "list">' > "$register_table_path" &&
    printf '%s\n' '<SI name = "DataDictionary" type = "list">' \
                  '   <SI name = "Sources" type = "list">' \
                  '      <SI name = "AnalogInputs" type = "list">' > "$dictionary_path" ||
    { echo "cannot begin the register map" >&2; return 1; }
  "$plugin_executable_path" -g > "$2/export.log" 2>&1 ||
    { echo "linear.cgi -g failed: $(cat "$2/export.log")" >&2; return 1; }
  printf '%s\n' '   </SI>' '</SI>' >> "$register_table_path" &&
    printf '%s\n' '      </SI>' '   </SI>' '</SI>' >> "$dictionary_path" ||
    { echo "cannot end the register map" >&2; return 1; }
  printf '%s' "$plugin_selection_text" > "$ai_plugin_path" &&
    printf '%s' "$boot_script_text" > "$ai_plugin_script_path" &&
    chmod "$boot_script_mode" "$ai_plugin_script_path" ||
    { echo "cannot write the plug-in selection and the boot script" >&2; return 1; }
}

# logger_start_acquisition LOGS ARG...: the logger's acquisition (acquire
# ARG...) in a session of its own, its log LOGS/acquire.log, its pid in
# acquisition_pid. It makes the T segment and the exchange lock; this
# returns once the T segment's key is there, or with status 1 and the reason
# on standard error when it is not within 5 s.
logger_start_acquisition() {
  local logs=$1 waited=0
  shift
  setsid "$logger_tools/acquire" "$@" < /dev/null > "$logs/acquire.log" 2>&1 &
  acquisition_pid=$!
  until awk -v key="$t_segment_key" '$1 == key { found = 1 } END { exit !found }' /proc/sysvipc/shm; do
    if [ $waited -ge 500 ]; then
      echo "no T segment (key $t_segment_key) 5 s after the acquisition started: $(cat "$logs/acquire.log")" >&2
      return 1
    fi
    logger_pause
    waited=$((waited + 1))
  done
}

# logger_run_boot_script LOG: runs the boot script as the logger's boot
# does, in a session of its own, and waits for it (it starts the active
# plug-in's loop in the background and ends). Its output goes to LOG; its
# status is this status. (Run from a shell, the command is no process
# group's leader, so setsid makes the session in place and is waited for.)
logger_run_boot_script() {
  setsid /bin/bash "$ai_plugin_script_path" < /dev/null > "$1" 2>&1
}
