#!/usr/bin/env bash
# The house style and the linter, with the versions the project pins (Debian's 14):
# every tracked C++ file formatted as .clang-format says, and the desktop build's
# sources clean under .clang-tidy. Needs a build folder's compile_commands.json.
# Usage: scripts/style.sh [BUILD_DIR]   (VOSTREL_JOBS=N to share the machine)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${VOSTREL_JOBS:-$(nproc)}

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

# The browser host builds only with emscripten; its compile commands are in build-web.
git ls-files -z 'src/*.cpp' ':!src/host/web' |
  xargs -0 -n 2 -P "$jobs" clang-tidy-14 -p "$build" --quiet --warnings-as-errors='*'
