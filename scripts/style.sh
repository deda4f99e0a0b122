#!/usr/bin/env bash
# The house style and the linter, with the versions the project pins (Debian's 14):
# every tracked C++ file formatted as .clang-format says, and the desktop build's
# sources and the browser host clean under .clang-tidy. Needs a build folder's
# compile_commands.json.
# Usage: scripts/style.sh [BUILD_DIR]   (VOSTREL_JOBS=N to share the machine)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${VOSTREL_JOBS:-$(nproc)}

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

# The browser host builds only with emscripten, outside the desktop build's compile
# commands: it is checked with the flags the browser build gives it, against emscripten's
# own headers, where they are installed.
git ls-files -z 'src/*.cpp' ':!src/host/web' ':!src/web' |
  xargs -0 -n 2 -P "$jobs" clang-tidy-14 -p "$build" --quiet --warnings-as-errors='*'
sysroot=/usr/share/emscripten/cache/sysroot
if [ -d "$sysroot/include/c++/v1" ]; then
  warnings=$(sed -n 's/^set(VOSTREL_WARNINGS \(.*\))$/\1/p' CMakeLists.txt)
  mkdir -p "$build/web_tidy" && ln -sfn /usr/include/nlohmann "$build/web_tidy/nlohmann"
  git ls-files 'src/host/web/*.cpp' 'src/web/*.cpp' | while read -r file; do
    # shellcheck disable=SC2086 # the warnings are words
    clang-tidy-14 --quiet --warnings-as-errors='*' "$file" -- --target=wasm32-unknown-emscripten --sysroot="$sysroot" \
      -isystem"$sysroot/include/compat" -isystem"$sysroot/include/c++/v1" -isystem"$build/web_tidy" -D__EMSCRIPTEN__ \
      -pthread -fexceptions -std=c++20 -Isrc -Isrc/machine -Isrc/boundary -Isrc/system $warnings \
      -Wno-dollar-in-identifier-extension
  done
fi
