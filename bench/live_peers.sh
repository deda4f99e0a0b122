#!/usr/bin/env bash
# Live cost beside the peers, in one run: `vostrel play`, xmp and openmpt123 playing the
# same module to the same null sound sink, and the show in a window, taking turns for
# ROUNDS rounds of SECONDS each. Prints each one's CPU share of a core, context switches a
# second (all threads) and resident memory at the end, and the median over the rounds.
# BEFORE names an older vostrel to measure too. Not a test: the figures are the machine's.
#
#   ROUNDS=3 BEFORE=/path/to/old/vostrel bench/live_peers.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
seconds=${2:-20}
rounds=${ROUNDS:-3}
exe="$build/vostrel"
# shellcheck source=live_env.sh
source "$here/live_env.sh"
live_env_packages xvfb pulseaudio pulseaudio-utils
live_env_start
cd "$LIVE_DIR"
"$exe" assets . >/dev/null

cases=("vostrel play|$exe play vostrel1.dat" "vostrel show|$exe")
if [ -n "${BEFORE:-}" ]; then cases+=("before: play|$BEFORE play vostrel1.dat" "before: show|$BEFORE"); fi
command -v xmp >/dev/null && cases+=("xmp|xmp -q vostrel1.dat")
command -v openmpt123 >/dev/null && cases+=("openmpt123|openmpt123 --batch -q vostrel1.dat")

# One line: CPU %, switches/s, resident kB.
measure() {
  # shellcheck disable=SC2086
  $1 >/dev/null 2>&1 </dev/null &
  local pid=$!
  sleep 2
  local c0 x0 t0 c1 x1 t1 rss
  c0=$(live_cpu_seconds "$pid"); x0=$(live_ctxt_switches "$pid"); t0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(live_cpu_seconds "$pid"); x1=$(live_ctxt_switches "$pid"); t1=$(date +%s.%N)
  rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
  # Ctrl-C as a user stops it; a program that does not take it within 2 s is terminated.
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v c0="$c0" -v c1="$c1" -v x0="$x0" -v x1="$x1" -v t0="$t0" -v t1="$t1" -v r="$rss" \
    'BEGIN { d = t1 - t0; printf "%.2f %.0f %d\n", 100 * (c1 - c0) / d, (x1 - x0) / d, r }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >results.txt
for round in $(seq "$rounds"); do
  for c in "${cases[@]}"; do
    echo "${c%%|*}|$(measure "${c#*|}")" >>results.txt
  done
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %10s %12s %12s   (median of %d rounds of %d s)\n' "program" "CPU" "switches/s" "resident" "$rounds" "$seconds"
for c in "${cases[@]}"; do
  name=${c%%|*}
  grep -F "$name|" results.txt | cut -d'|' -f2 | sort -n -k1,1 | awk -v n="$name" \
    '{ c[NR] = $1; x[NR] = $2; r[NR] = $3 } END { m = int((NR + 1) / 2); printf "%-16s %8.2f %% %12.0f %9d kB\n", n, c[m], x[m], r[m] }'
done
