#!/usr/bin/env bash
# What running live costs: the show for 30 s in a window at --scale 1 and --scale 3, and
# `play` on a module, each under a virtual display with software GL and a null sound
# sink. Prints the CPU share of one core, context switches a second (all threads) and
# what the program said about its sound device. Not a test: the figures depend on the
# machine and on what else runs on it.
#
#   bench/live_cost.sh [BUILD_DIR] [SECONDS]        (defaults: build, 30)
#   STRESS=1 bench/live_cost.sh ...                  the same with every core busy
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
seconds=${2:-30}
exe="$build/vostrel"
# shellcheck source=live_env.sh
source "$here/live_env.sh"
live_env_packages xvfb pulseaudio pulseaudio-utils stress-ng
live_env_start
cd "$LIVE_DIR"
"$exe" assets . >/dev/null
"$exe" play vostrel1.dat --render song.wav --seconds 1 >/dev/null 2>&1 || true

stress_pid=
if [ "${STRESS:-0}" = 1 ]; then
  stress-ng --cpu "$(nproc)" --timeout $((seconds * 3 + 60))s >/dev/null 2>&1 &
  stress_pid=$!
  sleep 1
fi

# Runs the program for the given time (skipping its first two seconds of start-up) and prints one line.
measure() {
  local label=$1; shift
  "${LIVE_AS[@]}" "$exe" "$@" 2>"$LIVE_DIR/err.txt" >/dev/null </dev/null &
  local pid=$!
  sleep 2
  local cpu0 ctx0 t0 cpu1 ctx1 t1
  cpu0=$(live_cpu_seconds "$pid"); ctx0=$(live_ctxt_switches "$pid"); t0=$(date +%s.%N)
  live_thread_switches "$pid" >"$LIVE_DIR/threads0.txt"
  sleep "$seconds"
  cpu1=$(live_cpu_seconds "$pid"); ctx1=$(live_ctxt_switches "$pid"); t1=$(date +%s.%N)
  live_thread_switches "$pid" >"$LIVE_DIR/threads1.txt"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local said; said=$(grep -E "ran dry|overflowed" "$LIVE_DIR/err.txt" | tr '\n' ' ' || true)
  awk -v l="$label" -v c0="$cpu0" -v c1="$cpu1" -v x0="$ctx0" -v x1="$ctx1" -v t0="$t0" -v t1="$t1" -v s="$said" \
    'BEGIN { d = t1 - t0; printf "%-28s %6.1f %% of a core  %7.0f context switches/s  %s\n", l, 100 * (c1 - c0) / d, (x1 - x0) / d, (s == "" ? "no dropouts reported" : s) }'
  # Where the switches go: each thread's voluntary and involuntary ones a second.
  awk -v d="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
    'NR == FNR { v[$1] = $3; n[$1] = $4; next }
     { dv = ($3 - v[$1]) / d; dn = ($4 - n[$1]) / d; if (dv + dn >= 0.5) printf "    %-16s %6.1f voluntary/s %6.1f involuntary/s\n", $2, dv, dn }' \
    "$LIVE_DIR/threads0.txt" "$LIVE_DIR/threads1.txt"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)${stress_pid:+ (and stress-ng --cpu $(nproc))}"
measure "show --scale 1" --scale 1
measure "show --scale 3" --scale 3
measure "play vostrel1.dat" play vostrel1.dat
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
[ -n "$stress_pid" ] && kill "$stress_pid" 2>/dev/null
exit 0
