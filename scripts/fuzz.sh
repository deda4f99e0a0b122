#!/usr/bin/env bash
# Builds the fuzzing harnesses with clang and runs every one of them for SECONDS (60 unless
# given) in parallel, each from its corpus in fuzz/corpus/NAME. Reports each harness's runs
# and runs a second; a crash leaves its input in build-fuzz/ and fails the script. With
# --merge the inputs that found new coverage are added, minimised, to fuzz/corpus/NAME.
# FUZZ_FORKS gives a harness more than one core, e.g. FUZZ_FORKS="fuzz_module=3 fuzz_playback=3":
# it then runs as that many processes in turn, sharing one corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
merge=${2:-}
jobs=${FUZZ_JOBS:-8}

command -v clang++ >/dev/null || { echo "vostrel: fuzzing needs clang (apt-get install -y clang libclang-rt-14-dev)" >&2; exit 1; }
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVOSTREL_FUZZ=ON -DVOSTREL_BENCH=OFF >/dev/null
harnesses=()
for src in fuzz/fuzz_*.cpp; do harnesses+=("$(basename "$src" .cpp)"); done
cmake --build build-fuzz -j "$jobs" --target "${harnesses[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The harnesses that work in a scratch folder of their own make the paths they are given
# absolute before they move; these are absolute anyway.
root=$(pwd)
out=$root/build-fuzz
forks_of() {
  local pair
  for pair in ${FUZZ_FORKS:-}; do
    if [ "${pair%%=*}" = "$1" ]; then echo "${pair#*=}"; return; fi
  done
  echo 1
}
# Seconds an input may take. The song walk's worst bounded input (a walk stopped at its
# 64 MB cap) takes about 5 s under the sanitizers; a walk without bounds takes minutes.
timeout_of() {
  case $1 in
    fuzz_song_walk) echo 15 ;;
    *) echo 20 ;;
  esac
}
pids=()
for h in "${harnesses[@]}"; do
  mkdir -p "$out/corpus/$h" "fuzz/corpus/$h"
  forks=$(forks_of "$h")
  mode=()
  # A timeout or running out of memory is a find too, not something to step over.
  [ "$forks" -gt 1 ] && mode=(-fork="$forks" -ignore_timeouts=0 -ignore_ooms=0)
  "$out/$h" "${mode[@]}" -max_total_time="$seconds" -max_len=16384 -timeout="$(timeout_of "$h")" -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$out/$h-" "$out/corpus/$h" "$root/fuzz/corpus/$h" >"$out/$h.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!harnesses[@]}"; do
  h=${harnesses[$i]}
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "$h: FAILED, see build-fuzz/$h.log" >&2
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/$h.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "build-fuzz/$h.log" | tail -1)
  # Forked runs report as they go ("#RUNS: cov: N ..."); their rate is over all their cores.
  [ -z "$runs" ] && runs=$(sed -n 's/^#\([0-9]*\): cov.*/\1/p' "build-fuzz/$h.log" | tail -1)
  [ -z "$rate" ] && [ -n "$runs" ] && rate=$((runs / seconds))
  cov=$(grep -o 'cov: [0-9]*' "build-fuzz/$h.log" | tail -1)
  printf '%-20s %12s runs %8s/s  %s  (%s cores)\n' "$h" "${runs:-?}" "${rate:-?}" "${cov:-}" "$(forks_of "$h")"
done

if [ "$merge" = "--merge" ]; then
  for h in "${harnesses[@]}"; do
    "$out/$h" -merge=1 -max_len=16384 "$root/fuzz/corpus/$h" "$out/corpus/$h" >"$out/$h.merge.log" 2>&1
  done
  echo "merged into fuzz/corpus/"
fi
exit "$failed"
