#!/usr/bin/env bash
# Sets up, builds, installs vostrel for the user who runs it, makes the default content
# under build/show/ and runs the show there.
# One line per stage; a stage's whole output only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh
bash scripts/setup.sh
stage "building" build/logs/build.log \
  bash -c 'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build --target vostrel'
# On the PATH of whoever runs this: /usr/local for root, ~/.local for anyone else.
if [ "$(id -u)" -eq 0 ]; then prefix=/usr/local; else prefix=$HOME/.local; fi
stage "installing vostrel into $prefix/bin (with man vostrel and its bash completion)" build/logs/install.log \
  cmake --install build --prefix "$prefix"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "vostrel: $prefix/bin is not on your PATH yet: log in again, or run: export PATH=\"$prefix/bin:\$PATH\"" >&2 ;;
esac
mkdir -p build/show
if [ ! -f build/show/vostrelk.dat ] || [ ! -f build/show/vostrel1.dat ]; then
  stage "making the content in build/show" build/logs/assets.log ./build/vostrel assets build/show
fi
cd build/show
exec ../vostrel "$@"
