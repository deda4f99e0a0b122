#!/usr/bin/env bash
# What the ear gets live: records a null sink's monitor while the show (and then `play`
# on its module) runs live under a virtual display, and compares the recording with the
# offline render of the same by cross-correlation (bench/live_sound.py): where the first
# note is heard, the drift over the run, and every stretch of silence the render does
# not have. Not a test: it runs in real time.
#
#   bench/live_sound.sh [BUILD_DIR] [PLAY_SECONDS]     (defaults: build, 120; 0: no play)
#   STRESS=1 bench/live_sound.sh ...                    with every core busy
#   SHOW=0 bench/live_sound.sh build 1800               play only
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
play_seconds=${2:-120}
exe="$build/vostrel"
rate=${RATE:-48000}
# shellcheck source=live_env.sh
source "$here/live_env.sh"
live_env_packages xvfb pulseaudio pulseaudio-utils stress-ng python3-numpy
live_env_start
cd "$LIVE_DIR"
"$exe" assets . >/dev/null

# A silent stream keeps the sink running, so the capture itself loses nothing.
pacat --playback --raw --format=s16le --rate=$rate --channels=2 </dev/zero &
LIVE_PIDS+=($!)
stress_pid=
if [ "${STRESS:-0}" = 1 ]; then
  stress-ng --cpu "$(nproc)" --timeout $((play_seconds + 200))s >/dev/null 2>&1 &
  stress_pid=$!
fi
sleep 0.5

# Records while the program runs live; then compares with the render.
record() {
  local label=$1 render=$2; shift 2
  parec --device=bench.monitor --raw --format=s16le --rate=$rate --channels=2 --latency-msec=20 >"$label.raw" &
  local rec=$!
  sleep 1
  local launch; launch=$(awk -v s="$(stat -c %s "$label.raw")" -v r=$rate 'BEGIN { print s / 4 / r }')
  "${LIVE_AS[@]}" "$exe" "$@" 2>"$label.err" >/dev/null </dev/null &
  local pid=$! rss=()
  while kill -0 "$pid" 2>/dev/null; do
    rss+=("$(awk '/VmRSS/ { print $2 }' /proc/$pid/status 2>/dev/null)")
    sleep "${RSS_EVERY:-10}"
  done
  wait "$pid" || true
  sleep 1
  kill "$rec"; wait "$rec" 2>/dev/null || true
  echo "== $label"
  grep -E "ran dry|fell behind" "$label.err" || echo "the program reported no dropouts"
  echo "resident memory (kB), every ${RSS_EVERY:-10} s: ${rss[*]:1}"
  /usr/bin/python3 "$here/live_sound.py" "$render" "$label.raw" $rate --launch "$launch" --step "${STEP:-5}"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)${stress_pid:+ with stress-ng --cpu $(nproc)}"
if [ "${SHOW:-1}" = 1 ]; then
  "$exe" --record show.wav >/dev/null 2>&1
  record show show.wav --trace show.jsonl
  grep -E '"(audio|thread)"' show.jsonl || true
  grep '"step"' show.jsonl | /usr/bin/python3 -c '
import json, sys
late = [json.loads(l)["wall_ms"] - json.loads(l)["ms"] for l in sys.stdin]
print(f"steps: {len(late)}, lateness from {min(late):.2f} to {max(late):.2f} ms")'
fi
if [ "$play_seconds" != 0 ]; then
  "$exe" play vostrel1.dat --loops 1000 --seconds "$play_seconds" --render play.wav >/dev/null 2>&1
  STEP=${STEP:-30} record play play.wav play vostrel1.dat --loops 1000 --seconds "$play_seconds"
fi
[ -n "$stress_pid" ] && kill "$stress_pid" 2>/dev/null
exit 0
