#!/usr/bin/env bash
# Sets up, builds and runs the tests twice: a normal build, then one with
# AddressSanitizer and UndefinedBehaviorSanitizer. Any failure or sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
# A virtual display, so that the live window is tested too.
if command -v xvfb-run >/dev/null && [ -z "${DISPLAY:-}" ] && xvfb-run -a true 2>/dev/null; then
  xvfb-run -a -s "-screen 0 1600x1200x24" ctest --test-dir build --output-on-failure -j "$jobs"
else
  ctest --test-dir build --output-on-failure -j "$jobs"
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOSTREL_SANITIZE=ON -DVOSTREL_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
# Without a display: the system's X11, D-Bus and GL libraries keep memory to the end,
# which the leak checker would report against a live run of the show.
env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
