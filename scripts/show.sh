#!/usr/bin/env bash
# Sets up, builds, makes the default content under build/show/ and runs the show there.
# One line per stage; a stage's whole output only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh
bash scripts/setup.sh
stage "building" build/logs/build.log \
  bash -c 'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build --target vostrel'
mkdir -p build/show
if [ ! -f build/show/vostrelk.dat ] || [ ! -f build/show/vostrel1.dat ]; then
  stage "making the content in build/show" build/logs/assets.log ./build/vostrel assets build/show
fi
cd build/show
exec ../vostrel "$@"
