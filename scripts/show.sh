#!/usr/bin/env bash
# Sets up, builds, makes the default content under build/show/ and runs the show there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vostrel
mkdir -p build/show
[ -f build/show/vostrelk.dat ] || ./build/vostrel assets build/show
cd build/show
exec ../vostrel "$@"
