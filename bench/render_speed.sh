#!/usr/bin/env bash
# Whole-process render speed of `vostrel play --render`, beside xmp and openmpt123 rendering
# the same module to a 16-bit WAV at 48 kHz, and the write calls a long render makes.
#
#   bash bench/render_speed.sh [BUILD_DIR]     # build/ unless given
#   RUNS=15 OUT_DIR=/dev/shm/rs BEFORE=/path/to/an/older/vostrel bash bench/render_speed.sh
#
# The module is the default song (vostrel assets), played 5 times and cut at 499 s: 499 s
# of 4-channel sound from every program. Each command is timed as a whole process, start-up
# included, by hyperfine (median of RUNS runs after 2 warm-ups), or without it by repeated
# runs and their median. xmp, openmpt123, hyperfine and strace are only the bench's; a
# missing one is named and its part left out (apt-get install xmp openmpt123 hyperfine
# strace). All files go to OUT_DIR (a fresh temporary folder unless given), the same disk
# for every program. BEFORE names another vostrel (an older build) to time and to compare
# the write calls with.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
vostrel=$(realpath "$build/vostrel")
runs=${RUNS:-11}
seconds=499
[ -x "$vostrel" ] || { echo "no $vostrel: build first (cmake --build $build)" >&2; exit 1; }
out=${OUT_DIR:-$(mktemp -d)}
mkdir -p "$out"
cd "$out"
"$vostrel" assets . >/dev/null
cp vostrel1.dat song.mod

have() { command -v "$1" >/dev/null 2>&1; }

# name|command: every command renders the same 499 s.
cases=("vostrel, the card's 30,870 Hz|$vostrel play song.mod --render v.wav --loops 4 --seconds $seconds"
  "vostrel --rate 48000|$vostrel play song.mod --render v48.wav --loops 4 --seconds $seconds --rate 48000"
  "vostrel, FLAC at the card's rate|$vostrel play song.mod --render v.flac --loops 4 --seconds $seconds")
if [ -n "${BEFORE:-}" ]; then
  cases+=("before, the card's rate|$BEFORE play song.mod --render b.wav --loops 4 --seconds $seconds"
    "before, --rate 48000|$BEFORE play song.mod --render b48.wav --loops 4 --seconds $seconds --rate 48000")
fi
if have xmp; then
  cases+=("xmp -o, 48 kHz|xmp -q -l -t $seconds -f 48000 -o x.wav song.mod")
else
  echo "xmp not installed: left out" >&2
fi
if have openmpt123; then
  cases+=("openmpt123 --render, 48 kHz|openmpt123 -q --force --render --repeat 4 --end-time $seconds --samplerate 48000 --no-float song.mod")
else
  echo "openmpt123 not installed: left out" >&2
fi

median_ms() {  # the median wall time of a command over $runs runs, in ms
  local cmd=$1 times=() t0 t1
  for _ in 1 2; do bash -c "$cmd" >/dev/null 2>&1; done
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    bash -c "$cmd" >/dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

echo "$seconds s of sound, median of $runs whole-process runs, in $out"
printf '%-36s %10s %12s\n' "command" "median" "x real time"
card_ms=""
for c in "${cases[@]}"; do
  name=${c%%|*}
  cmd=${c#*|}
  if have hyperfine; then
    ms=$(hyperfine -N -w 2 -r "$runs" --export-json h.json "$cmd" >/dev/null 2>&1 &&
      python3 -c 'import json; print("%.1f" % (json.load(open("h.json"))["results"][0]["median"] * 1000))')
  else
    ms=$(median_ms "$cmd")
  fi
  [ -z "$card_ms" ] && card_ms=$ms
  printf '%-36s %8s ms %11.0fx\n' "$name" "$ms" "$(echo "$seconds * 1000 / $ms" | bc -l)"
  case $name in "vostrel --rate 48000") rate_ms=$ms ;; esac
done
printf '%-36s %11.2fx\n' "--rate 48000 against the card's rate" "$(echo "$rate_ms / $card_ms" | bc -l)"

if have strace; then
  echo
  echo "write calls of the $seconds s render (strace -c):"
  count() { strace -f -c -e trace=write "$@" 2>&1 >/dev/null | awk '$NF == "write" { print $4 }'; }
  for f in v.wav v.flac; do
    printf '  %-34s %s\n' "vostrel --render $f" "$(count "$vostrel" play song.mod --render "$f" --loops 4 --seconds $seconds)"
    if [ -n "${BEFORE:-}" ]; then
      printf '  %-34s %s\n' "before: --render $f" "$(count "$BEFORE" play song.mod --render "$f" --loops 4 --seconds $seconds)"
    fi
  done
else
  echo "strace not installed: no write counts" >&2
fi
