#!/usr/bin/env bash
# Sets up, builds and runs the tests twice: a normal build, then one with
# AddressSanitizer and UndefinedBehaviorSanitizer. Any failure or sanitizer report fails.
# One line per stage, a stage's whole output only when it fails, and one line at the end:
# how many tests passed in each build and, if any were skipped, why.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh
bash scripts/setup.sh web
jobs=${VOSTREL_JOBS:-$(nproc)}  # VOSTREL_JOBS=N to share the machine

# "N of M" for a build's test run, and why any were skipped ("3 without a display").
tally() {
  local dir=$1 log=$2 passed total skipped reasons
  passed=$(grep -cE 'Test +#[0-9]+: .* Passed' "$log" || true)
  skipped=$(grep -cE '\*\*\*Skipped' "$log" || true)
  total=$(grep -oE 'tests failed out of [0-9]+' "$log" | grep -oE '[0-9]+$' || echo "$((passed + skipped))")
  local text="$passed of $total"
  if [ "$skipped" -gt 0 ]; then
    # Each reason once, with how many it kept from running when there are several.
    reasons=$(awk '/: Skipped$/ { getline why; print (why == "" ? "no reason given" : why) }' \
      "$dir/Testing/Temporary/LastTest.log" | sort | uniq -c |
      awk '{ n = $1; $1 = ""; sub(/^ /, ""); line[NR] = $0; count[NR] = n }
           END { for (i = 1; i <= NR; i++) printf "%s%s", (i > 1 ? "; " : ""), (NR > 1 ? line[i] " (" count[i] ")" : line[i]) }')
    text="$text ($skipped skipped: ${reasons:-no reason given})"
  fi
  echo "$text"
}

stage "building" build/logs/build.log \
  bash -c "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build -j $jobs"
# Formatting and the linter's checks on the tree, once, from the build's compile commands.
stage "checking the style" build/logs/style.log env VOSTREL_JOBS="$jobs" bash scripts/style.sh build
# A virtual display, large enough for a big window, so that the live window is tested too.
if command -v xvfb-run >/dev/null && [ -z "${DISPLAY:-}" ] && xvfb-run -a true 2>/dev/null; then
  stage "running the tests" build/logs/test.log \
    xvfb-run -a -s "-screen 0 1600x1200x24" ctest --test-dir build --output-on-failure -j "$jobs"
else
  stage "running the tests" build/logs/test.log ctest --test-dir build --output-on-failure -j "$jobs"
fi
normal=$(tally build build/logs/test.log)

# The pages in headless chromium, held to the program just built.
bash scripts/web.sh --build-only
stage "installing the page tests' tools" build-web/logs/npm.log \
  npm ci --prefix tests/web --no-audit --no-fund
# One file at a time: two browsers on one sound server, or beside the busy-core test,
# would measure each other instead of the page. It takes no longer than running them at once.
stage "running the page tests" build-web/logs/test.log \
  env VOSTREL_EXE="$PWD/build/vostrel" node --test --test-concurrency=1 tests/web/
pages_total=$(grep -oE '^# tests [0-9]+' build-web/logs/test.log | grep -oE '[0-9]+$')
pages_passed=$(grep -oE '^# pass [0-9]+' build-web/logs/test.log | grep -oE '[0-9]+$')

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage "building with the sanitizers" build-sanitize/logs/build.log \
  bash -c "cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOSTREL_SANITIZE=ON -DVOSTREL_BENCH=OFF &&
           cmake --build build-sanitize -j $jobs"
# Without a display: the system's X11, D-Bus and GL libraries keep memory to the end,
# which the leak checker would report against a live run of the show.
stage "running the tests with the sanitizers" build-sanitize/logs/test.log \
  env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
sanitized=$(tally build-sanitize build-sanitize/logs/test.log)

echo "vostrel: tests passed: $normal in the normal build, $sanitized in the sanitizer build, $pages_passed of $pages_total in the pages"
