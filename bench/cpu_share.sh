#!/bin/bash
# CPU share of a running scaling loop (linear.cgi -r) over SECONDS (default
# 10), while the acquisition stand-in writes wave images every 10 ms:
#   all 152 channels enabled and scaled;
#   no settings file (the two locked copies per cycle only);
#   the floor: a process that only sleeps 2 ms per cycle.
# Each runs alone, in the sandbox, and is measured from the CPU time that the
# kernel accounts to it (/proc/PID/schedstat in nanoseconds; the utime+stime
# ticks of /proc/PID/stat as a cross-check): percent of one CPU, and the ratio
# to the floor measured in the same run.
# Usage: bench/cpu_share.sh [SECONDS] [BUILD_DIR]   (BUILD_DIR default: build)
set -euo pipefail
seconds=${1:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
b=$(cd "${2:-$here/build}" && pwd)

if [ "${LINEAR_CPU_SHARE_INSIDE:-}" != 1 ]; then
  export LINEAR_CPU_SHARE_INSIDE=1
  exec "$b/sandbox" "$0" "$seconds" "$b"
fi

cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Runs "$@" in the background, measures it over the period, prints a line
# and leaves its CPU nanoseconds in $measured_ns.
measure() {
  local name=$1; shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 1  # start-up is not part of the share
  local ns0 t0 ns1 t1
  ns0=$(cpu_ns $pid); t0=$(cpu_ticks $pid)
  sleep "$seconds"
  ns1=$(cpu_ns $pid); t1=$(cpu_ticks $pid)
  kill -9 $pid; wait $pid 2>/dev/null || true
  measured_ns=$((ns1 - ns0))
  awk -v n="$name" -v ns=$measured_ns -v t=$((t1 - t0)) -v s="$seconds" -v f="${floor_ns:-0}" 'BEGIN {
    printf "%-34s %7.3f %% of one CPU  (%d ticks)", n, ns / (s * 1e9) * 100, t
    if (f > 0) printf "  %6.2f x floor", ns / f
    printf "\n" }'
}

sats=()
for n in $(seq 1 16); do sats+=("sat $n type ai float"); done
settings=()
for k in $(seq 0 151); do settings+=("settings $k 4 20 0 100 on"); done
"$b/host/logger-files" 'float-flag 1' 'slot A present modes 1 1 1 1 1 1 1 1' \
  'slot B present modes 1 1 1 1 1 1 1 1' 'slot C present modes 1 1 1 1 1 1 1 1' "${sats[@]}"

"$b/host/acquire" --wave --interval-ms 10 >/dev/null 2>&1 &
acquire=$!
trap 'kill -9 $acquire 2>/dev/null || true' EXIT
sleep 0.2

echo "CPU share over $seconds s ($(nproc) CPUs, $(uname -m))"
floor_ns=
measure "floor: usleep(2000) only" "$b/bench/sleep_floor"
floor_ns=$measured_ns
rm -f /var/www/plug-in/cfg/linear.cfg
measure "-r, no settings (copies only)" /var/www/plug-in/ai/linear.cgi -r
"$b/host/logger-files" "${settings[@]}"
measure "-r, 152 channels scaled" /var/www/plug-in/ai/linear.cgi -r
