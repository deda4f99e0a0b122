#!/usr/bin/env bash
# What the fuzzing corpus reaches: builds each harness as its plain corpus replay with clang's
# source-based coverage, replays fuzz/corpus/NAME through it and reports the lines and
# branches of the code each harness is about. The report lands in build-cov/coverage.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${FUZZ_JOBS:-8}
command -v clang++ >/dev/null || { echo "vostrel: coverage needs clang (apt-get install -y clang)" >&2; exit 1; }
version=$(clang++ -dumpversion | cut -d. -f1)
profdata=$(command -v "llvm-profdata-$version" || command -v llvm-profdata)
cov=$(command -v "llvm-cov-$version" || command -v llvm-cov)
cmake -S . -B build-cov -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVOSTREL_COVERAGE=ON -DVOSTREL_BENCH=OFF >/dev/null
harnesses=()
for src in fuzz/fuzz_*.cpp; do harnesses+=("$(basename "$src" .cpp)"); done
cmake --build build-cov -j "$jobs" --target "${harnesses[@]}" >/dev/null

# The code each harness exists for.
declare -A reach=(
  [fuzz_archive]="src/system/archive src/machine/platform/devices/dos.cpp"
  [fuzz_archive_file]="src/tools/archive/archive_file.cpp"
  [fuzz_card_ports]="src/machine/platform/devices/gf1_card.cpp src/machine/platform/devices/gf1_registers.cpp src/machine/platform/devices/gf1_mixer.cpp src/machine/platform/devices/gf1_kernels.cpp"
  [fuzz_module]="src/system/player/loader src/system/player/control"
  [fuzz_pcx]="src/system/display"
  [fuzz_playback]="src/system/player/engine src/system/player/effects src/system/player/synth"
)
root=$(pwd)
out=$root/build-cov
: >"$out/coverage.txt"
for h in "${harnesses[@]}"; do
  rm -f "$out/$h".*.profraw
  LLVM_PROFILE_FILE="$out/$h.%p.profraw" "$out/$h" "$root/fuzz/corpus/$h" >/dev/null
  "$profdata" merge -sparse "$out/$h".*.profraw -o "$out/$h.profdata"
  sources=()
  for dir in ${reach[$h]:-src}; do
    while IFS= read -r f; do sources+=("$f"); done < <(find "$dir" -name '*.cpp' | sort)
  done
  {
    echo "== $h ($(ls "fuzz/corpus/$h" | wc -l) inputs): ${reach[$h]:-src}"
    "$cov" report "$out/$h" -instr-profile="$out/$h.profdata" "${sources[@]}" | tail -n 1 |
      awk '{ printf "  lines %d of %d (%s), branches %d of %d (%s)\n", $8 - $9, $8, $10, $11 - $12, $11, $13 }'
  } | tee -a "$out/coverage.txt"
done
echo "per file: build-cov/coverage.txt; $cov report build-cov/NAME -instr-profile=build-cov/NAME.profdata FILES"
