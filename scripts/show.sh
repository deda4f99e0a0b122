#!/usr/bin/env bash
# Sets up, builds, makes the default content under build/show/ and runs the show there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vostrel
mkdir -p build/show
if [ ! -f build/show/vostrelk.dat ] || [ ! -f build/show/vostrel1.dat ]; then ./build/vostrel assets build/show; fi
cd build/show
exec ../vostrel "$@"
