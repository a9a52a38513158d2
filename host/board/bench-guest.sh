#!/bin/bash
# The bench's side on the board (scripts/board --bench drives it through the
# board's agent). Everything is timed by the board's kernel, so on the board's
# clock:
#   bench-guest.sh full-logger
#       writes the bench's full logger over the logger's files: slots A, B, C
#       and 16 analog satellites (alternately float and integer form), all 152
#       channels in use and scaled, a label on every channel, each satellite's
#       configuration file in full. The boot that follows starts the
#       acquisition and the loop on it.
#   bench-guest.sh measure OUT
#       measures, and writes one "NAME VALUE..." line per figure into OUT,
#       then OUT.done and "board-bench: done" on the console (run it in the
#       background: it takes a few minutes):
#       cpu CASE LOOP_PCT FLOOR_PCT SECONDS
#           CPU share (schedstat run time over board time) of the running
#           scaling loop and of floor_loop beside it, CASE unchanged (one
#           raw image left in the T segment) or busy (acquire --busy)
#       period CASE WHO CYCLES MEDIAN_US P99_US MAX_US MAJFLT
#           time between the starts of consecutive cycles (sched_switch onto
#           the process; MAJFLT: its pages read back from the disk meanwhile),
#           CASE idle, viewer (the values page's fragment
#           fetched from the web host one second after each answer, as
#           the page's refresh does), v (-v back to back), pages (-c, -j, -v
#           in turn); WHO loop or floor
#       trace_overrun N       events the trace buffer lost (0 expected)
#       page CMD BYTES RUNS MEDIAN_US MIN_US MAX_US FLOOR_MEDIAN_US
#           exec (the execve call) to exit of each page command and of
#           floor_write writing as many bytes, alternately, output to /dev/null
#       mem TOTAL_KB AVAILABLE_KB     /proc/meminfo, everything running
#       private web KB N      memory the N processes of the web host hold
#                             privately
#       slab KB KMALLOC4K_KB  the kernel's slab, and its 4 KiB objects
#       rss loop KB ANON_KB / rss floor KB ANON_KB   resident set (smaps_rollup
#                             Rss) and its anonymous part
#       alignment N           user alignment fix-ups since boot
set -u
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# The logger's fixed paths, from the board's own logger-files.
facts=$(logger-files --logger shell) || { echo "bench-guest: logger-files --logger shell failed" >&2; exit 1; }
eval "$facts"
plugin=$plugin_executable_path
bench=/opt/bench
t=/sys/kernel/tracing

full_logger() {
  # The bench's own logger (bench/full-logger.txt), as scripts/bench writes it.
  logger-files -f "$bench/full-logger.txt" || return 1
  "$bench/full-sat-configs" logger-files || return 1
  sync
}

# pids_of PATTERN: pids of the live processes whose command line (words
# joined by spaces) matches the shell pattern.
pids_of() {
  local d c state
  for d in /proc/[0-9]*; do
    # Standard error goes first, so that a process that ended meanwhile
    # leaves no message of the failed redirection.
    c=$(tr '\0' ' ' 2>/dev/null < "$d/cmdline") || continue
    # shellcheck disable=SC2254
    case "$c" in
      $1)
        state=$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "$d/status" 2>/dev/null)
        [ "$state" = Z ] || echo "${d#/proc/}" ;;
    esac
  done
}
now() { cut -d' ' -f1 /proc/uptime; }
run_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
# Major page faults: pages read back from the disk (the field after the
# parenthesised name is the state, majflt the tenth after it).
majflt() { sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f10; }
# Resident set from the page tables (the status file's VmRSS lags behind
# for a process that faults seldom).
rss_kb() { awk '/^Rss:/ { r = $2 } /^Anonymous:/ { a = $2 } END { print r, a }' "/proc/$1/smaps_rollup"; }
stop() { local p; for p in "$@"; do kill "$p" 2>/dev/null; done; for p in "$@"; do wait "$p" 2>/dev/null; done; }

# cpu_share CASE SECONDS: one "cpu" line for the loop and the floor.
cpu_share() {
  local l0 f0 t0 l1 f1 t1
  sleep 2
  l0=$(run_ns "$loop") f0=$(run_ns "$floor") t0=$(now)
  sleep "$2"
  l1=$(run_ns "$loop") f1=$(run_ns "$floor") t1=$(now)
  awk -v c="$1" -v l="$((l1 - l0))" -v f="$((f1 - f0))" -v t0="$t0" -v t1="$t1" \
    'BEGIN { d = (t1 - t0) * 1e9; printf "cpu %s %.3f %.3f %.2f\n", c, 100 * l / d, 100 * f / d, d / 1e9 }'
}

# trace_periods CASE SECONDS [LOAD]: "period" lines of the loop and the
# floor from the kernel's sched_switch events onto either of them, while the
# shell text LOAD runs (ended before the trace is read).
trace_periods() {
  local load=
  echo 0 > $t/tracing_on
  echo > $t/trace
  echo "next_pid == $loop || next_pid == $floor" > $t/events/sched/sched_switch/filter
  echo 1 > $t/events/sched/sched_switch/enable
  declare -A majflt0=([loop]=$(majflt $loop) [floor]=$(majflt $floor))
  if [ -n "${3:-}" ]; then sh -c "$3" & load=$!; fi
  echo 1 > $t/tracing_on
  sleep "$2"
  echo 0 > $t/tracing_on
  echo 0 > $t/events/sched/sched_switch/enable
  [ -z "$load" ] || stop $load
  sleep 0.5
  overrun=$((overrun + $(sed -n 's/^overrun: //p' $t/per_cpu/cpu0/stats)))
  local who pid
  for who in loop floor; do
    [ $who = loop ] && pid=$loop || pid=$floor
    awk -v p="$pid" '{
        for (i = 1; i <= NF; i++) if ($i == "sched_switch:") ts = $(i - 1)
        if ($NF ~ /^next_prio=/ && index($0, " next_pid=" p " ")) {
          sub(/:$/, "", ts)
          if (last != "") printf "%.0f\n", (ts - last) * 1e6
          last = ts
        }
      }' $t/trace | sort -n |
      awk -v c="$1" -v w=$who -v m="$(( $(majflt $pid) - ${majflt0[$who]} ))" '{ v[NR] = $1 } END {
        if (NR == 0) { print "period", c, w, 0, 0, 0, 0, m; exit }
        i99 = int(NR * 0.99 + 0.999999); if (i99 > NR) i99 = NR
        print "period", c, w, NR, v[int((NR + 1) / 2)], v[i99], v[NR], m }'
  done
  echo > $t/trace
}

# page_times CMD RUNS: one "page" line; the export's three files are put
# back before each of its runs, outside the timed part.
page_times() {
  local c=$1 runs=$2 bytes i
  bytes=$("$plugin" "$c" | wc -c)
  [ "$c" = -g ] && restore_export
  echo 0 > $t/tracing_on
  echo > $t/trace
  echo 1 > $t/events/syscalls/sys_enter_execve/enable
  echo 1 > $t/events/sched/sched_process_exec/enable
  echo 1 > $t/events/sched/sched_process_exit/enable
  echo 1 > $t/tracing_on
  for i in $(seq "$runs"); do
    "$plugin" "$c" > /dev/null
    "$bench/floor_write" "$bytes" > /dev/null
    [ "$c" = -g ] && restore_export
  done
  echo 0 > $t/tracing_on
  echo 0 > $t/events/syscalls/sys_enter_execve/enable
  echo 0 > $t/events/sched/sched_process_exec/enable
  echo 0 > $t/events/sched/sched_process_exit/enable
  overrun=$((overrun + $(sed -n 's/^overrun: //p' $t/per_cpu/cpu0/stats)))
  # The execve call's time by the caller's pid (the line's "COMM-PID"
  # field), the program by sched_process_exec, the end by sched_process_exit.
  awk -v plugin="$plugin" -v floor="$bench/floor_write" '
    function stamp() { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\.[0-9]+:$/) { s = $i; sub(/:$/, "", s); return s } }
    function field(name) { for (i = 1; i <= NF; i++) if (index($i, name "=") == 1) return substr($i, length(name) + 2) }
    / sys_execve\(/ { p = $1; sub(/.*-/, "", p); start[p] = stamp(); next }
    / sched_process_exec: / { prog[field("pid")] = field("filename"); next }
    / sched_process_exit: / {
      p = field("pid")
      if (p in start && p in prog) {
        us = (stamp() - start[p]) * 1e6
        if (prog[p] == plugin) print "p", us; else if (prog[p] == floor) print "f", us
      }
      delete start[p]; delete prog[p]
    }' $t/trace > /run/bench.page
  echo > $t/trace
  awk -v c="$c" -v b="$bytes" '
    function median(a, n,   i, j, x) {
      for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    $1 == "p" { p[++np] = $2 } $1 == "f" { f[++nf] = $2 }
    END {
      if (np == 0 || nf == 0) { print "page", c, b, 0, 0, 0, 0, 0; exit }
      m = median(p, np)
      printf "page %s %d %d %.0f %.0f %.0f %.0f\n", c, b, np, m, p[1], p[np], median(f, nf) }' /run/bench.page
}
save_export() {
  mkdir -p /run/bench.export
  cp -p "$register_table_path" "$dictionary_path" "$generating_info_path" /run/bench.export/ 2>/dev/null
}
restore_export() {
  cp -p "/run/bench.export/${register_table_path##*/}" "$register_table_path"
  cp -p "/run/bench.export/${dictionary_path##*/}" "$dictionary_path"
  [ -f "/run/bench.export/${generating_info_path##*/}" ] &&
    cp -p "/run/bench.export/${generating_info_path##*/}" "$generating_info_path"
}

measure() {
  local out=$1 seconds=10 trace_seconds=12.5 runs=21 load
  overrun=0
  # The memory as the boot leaves it, before the bench's own trace buffer
  # and floors take theirs; the web host's share is what its processes hold
  # privately.
  echo "mem $(awk '/^MemTotal:/ { t = $2 } /^MemAvailable:/ { a = $2 } END { print t, a }' /proc/meminfo)" >> "$out"
  local p web=0
  for p in $(pids_of 'php *'); do
    web=$((web + $(awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s + 0 }' /proc/$p/smaps_rollup)))
  done
  echo "private web $web $(pids_of 'php *' | wc -w)" >> "$out"
  echo "slab $(sed -n 's/^Slab:[[:space:]]*\([0-9]*\).*/\1/p' /proc/meminfo) $(awk '$1 == "kmalloc-4k" { print $3 * $4 / 1024 }' /proc/slabinfo)" >> "$out"
  grep -q " $t tracefs " /proc/mounts || mount -t tracefs tracefs $t || { echo "no tracefs" > "$out"; return 1; }
  echo 1024 > $t/buffer_size_kb
  echo nop > $t/current_tracer
  [ -d $t/events/syscalls/sys_enter_execve ] || { echo "the kernel traces no system calls" > "$out"; return 1; }
  loop=$(pids_of "$plugin -r*")
  [ "$(echo "$loop" | wc -w)" = 1 ] || { echo "not one scaling loop: $loop" > "$out"; return 1; }
  local wave
  wave=$(pids_of 'acquire --wave*')

  # CPU share: the raw image unchanged (one busy image, no acquisition),
  # then changing (acquire --busy writing an image every 500 us: at least
  # one new image, every cell of it different, in every 2 ms cycle).
  stop $wave
  acquire --busy --count 1 > /dev/null
  "$bench/floor_loop" & floor=$!
  cpu_share unchanged $seconds >> "$out"
  acquire --busy --start 2 --interval-us 500 > /dev/null 2>&1 & load=$!
  cpu_share busy $seconds >> "$out"
  stop $load

  # The period, with the acquisition as the boot starts it.
  setsid acquire --wave < /dev/null > /dev/null 2>&1 &
  sleep 1
  echo "rss loop $(rss_kb $loop)" >> "$out"
  echo "rss floor $(rss_kb $floor)" >> "$out"
  trace_periods idle $trace_seconds >> "$out"
  trace_periods viewer $trace_seconds \
    'while :; do wget -q -O /dev/null "http://10.0.2.15/values-viewer.php?fragment=1"; sleep 1; done' >> "$out"
  trace_periods v $trace_seconds "while :; do $plugin -v > /dev/null; done" >> "$out"
  trace_periods pages $trace_seconds \
    "while :; do $plugin -c > /dev/null; $plugin -j > /dev/null; $plugin -v > /dev/null; done" >> "$out"
  stop $floor
  sleep 0.5

  # Each page command, the loop and the acquisition running.
  save_export
  for c in -c -v -j -g; do page_times $c $runs >> "$out"; done
  restore_export
  echo "trace_overrun $overrun" >> "$out"
  echo "alignment $(sed -n 's/^User:[[:space:]]*//p' /proc/cpu/alignment)" >> "$out"
}

case "${1:-}" in
  full-logger) full_logger ;;
  measure)
    [ $# = 2 ] || { echo "usage: bench-guest.sh measure OUT" >&2; exit 2; }
    rm -f "$2" "$2.done"
    measure "$2"
    touch "$2.done"
    # Told on the console, which the runner reads on its side: asking the
    # board through its agent would run processes beside the measurement.
    echo "board-bench: done" > /dev/console ;;
  *) echo "usage: bench-guest.sh full-logger | measure OUT" >&2; exit 2 ;;
esac
