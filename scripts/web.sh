#!/usr/bin/env bash
# Sets up, builds the pages into build-web/site/, makes the default content beside them and
# serves them on 127.0.0.1 (--port N; 8086 unless told), each file with its compressed
# copies made once. --build-only stops before serving.
# One line per stage; a stage's whole output only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh

port=8086
serve=1
while [ $# -gt 0 ]; do
  case $1 in
    --port) port=${2:?--port wants a number}; shift 2 ;;
    --build-only) serve=0; shift ;;
    *) echo "vostrel: web.sh takes --port N and --build-only, not '$1'" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh web
# Emscripten's optimizer runs under node and needs its acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=${VOSTREL_JOBS:-$(nproc)}
stage "building the pages" build-web/logs/build.log \
  bash -c "emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-web -j $jobs"
if [ ! -f build-web/site/default/vostrelk.dat ] || [ ! -f build-web/site/default/vostrel1.dat ] ||
   [ build-web/vostrel_assets.wasm -nt build-web/site/default/vostrelk.dat ]; then
  stage "making the default content in build-web/site/default" build-web/logs/assets.log \
    bash -c "mkdir -p build-web/site/default && node build-web/vostrel_assets.js build-web/site/default"
fi
stage "compressing the site's files" build-web/logs/compress.log node scripts/web_compress.mjs build-web/site
[ "$serve" -eq 1 ] || exit 0
echo "vostrel: the show at http://127.0.0.1:$port/show.html, the player at http://127.0.0.1:$port/player.html (Ctrl-C stops)"
exec node scripts/web_serve.mjs build-web/site --port "$port"
