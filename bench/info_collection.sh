#!/usr/bin/env bash
# `vostrel play --info` over a collection of modules, beside `openmpt123 --info` over the
# same files, each timed as a whole process by hyperfine (median of RUNS runs after 2
# warm-ups).
#
#   bash bench/info_collection.sh [BUILD_DIR]        # build/ unless given
#   RUNS=21 COUNT=200 OUT_DIR=/dev/shm/ic BEFORE=/path/to/an/older/vostrel bash bench/info_collection.sh
#
# The collection (COUNT modules, 17 unless given, in OUT_DIR/mods) is the default song
# (vostrel assets) and modules made here from a seed: 4, 6 and 8 channels, 8 to 40
# patterns, notes on most rows, speed and tempo changes, slides, vibrato, arpeggios, and in
# some the full set's pattern loops and delays, so that both effect sets have a song to
# walk. openmpt123 and hyperfine are only the bench's (apt-get install openmpt123
# hyperfine); BEFORE names another vostrel (an older build) to time too.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
vostrel=$(realpath "$build/vostrel")
runs=${RUNS:-11}
count=${COUNT:-17}
[ -x "$vostrel" ] || { echo "no $vostrel: build first (cmake --build $build)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine" >&2; exit 1; }
out=${OUT_DIR:-$(mktemp -d)}
mkdir -p "$out/mods"
"$vostrel" assets "$out" >/dev/null
cp "$out/vostrel1.dat" "$out/mods/00-default.mod"
python3 - "$out/mods" "$count" <<'EOF'
import random, struct, sys
folder, count = sys.argv[1], int(sys.argv[2])
periods = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 381, 339, 320, 285, 254, 226, 214]
for n in range(1, count):
    r = random.Random(n)
    channels = [4, 6, 8][n % 3]
    patterns = r.randint(8, 40)
    head = bytearray(1084)
    head[0:20] = f"song {n}".encode().ljust(20, b"\0")
    samples = r.randint(4, 16)
    data = bytearray()
    for k in range(samples):
        words = r.randint(500, 6000)
        at = 20 + 30 * k
        head[at:at + 22] = f"sample {k + 1}".encode().ljust(22, b"\0")
        struct.pack_into(">HBBHH", head, at + 22, words, 0, r.randint(32, 64), 0, words if k % 2 else 0)
        data += bytes(r.randrange(256) for _ in range(2 * words))
    head[950], head[951] = patterns, 127
    for i in range(patterns): head[952 + i] = i
    head[1080:1084] = {4: b"M.K.", 6: b"6CHN", 8: b"8CHN"}[channels]
    cells = bytearray()
    for p in range(patterns):
        for row in range(64):
            for c in range(channels):
                s, period, effect, param = 0, 0, 0, 0
                if r.random() < 0.6:
                    s, period = r.randint(1, samples), r.choice(periods)
                roll = r.random()
                if roll < 0.05: effect, param = 0xA, r.choice([0x04, 0x40, 0x0F])
                elif roll < 0.08: effect, param = 0x4, r.randint(0x11, 0x8F)
                elif roll < 0.10: effect, param = 0x0, r.randint(1, 0xFF)
                elif roll < 0.11: effect, param = 0x3, r.randint(4, 32)
                elif roll < 0.112: effect, param = 0xF, r.choice([3, 4, 5, 6, 0x7D, 0x96])
                elif roll < 0.114 and n % 4 == 0: effect, param = 0xE, 0x60 | (row % 4 and r.randint(1, 3))
                elif roll < 0.116 and n % 4 == 0: effect, param = 0xE, 0xE0 | r.randint(1, 3)
                cells += bytes([(s & 0xF0) | (period >> 8), period & 0xFF, ((s & 0x0F) << 4) | effect, param])
    with open(f"{folder}/{n:02d}-song.mod", "wb") as f:
        f.write(head + cells + data)
EOF
files=("$out"/mods/*.mod)
echo "${#files[@]} modules, $(du -sh "$out/mods" | cut -f1); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
cmds=(-n "vostrel play --info --json (folder, one thread a core)" "$vostrel play --info --json $out/mods"
  -n "vostrel play --info --json --jobs 1" "$vostrel play --info --json --jobs 1 $out/mods"
  -n "vostrel play --info (table)" "$vostrel play --info $out/mods")
if command -v openmpt123 >/dev/null; then
  cmds+=(-n "openmpt123 --info" "openmpt123 --info ${files[*]}")
else
  echo "openmpt123 is not installed: its part is left out" >&2
fi
[ -n "${BEFORE:-}" ] && cmds+=(-n "before: play --info --json" "$BEFORE play --info --json ${files[*]}")
hyperfine -N --warmup 2 --runs "$runs" --style basic --export-json "$out/info.json" "${cmds[@]}" >/dev/null
python3 - "$out/info.json" <<'EOF'
import json, sys
print("| command | median | min | max | user + sys (mean) |")
print("|---|---:|---:|---:|---:|")
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"| {r['command']} | {r['median'] * 1e3:.1f} ms | {r['min'] * 1e3:.1f} ms | {r['max'] * 1e3:.1f} ms"
          f" | {(r['user'] + r['system']) * 1e3:.1f} ms |")
EOF
