#!/usr/bin/env bash
# Installs the Debian packages the build needs. As root it runs apt-get itself;
# otherwise it prints the exact command and stops. Quiet unless something is missing.
# `setup.sh web` adds what the pages need: emscripten (its optimizer runs on node with
# acorn), and for their tests chromium, firefox-esr, npm, pulseaudio (a null sink stands
# for a desktop's sound server) and stress-ng (every core busy).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh

packages=(cmake ninja-build g++ pkg-config
  libsdl2-dev libcli11-dev libspng-dev libsndfile1-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libsoxr-dev
  libx11-dev libxtst-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxmp-dev nlohmann-json3-dev
  xvfb xauth strace
  man-db bash-completion
  clang-format-14 clang-tidy-14)
if [ "${1:-}" = web ]; then
  packages+=(emscripten node-acorn nodejs chromium firefox-esr pulseaudio stress-ng)
  # Some node builds bring their own npm.
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  log=${TMPDIR:-/tmp}/vostrel-setup.log
  # Another program may be installing at the same time: apt waits for its lock instead of failing.
  lock_wait=600
  echo "vostrel: apt waits up to $((lock_wait / 60)) minutes for the package manager's lock if another program holds it" >&2
  stage "installing ${#missing[@]} packages: ${missing[*]}" "$log" \
    bash -c 'apt-get -o DPkg::Lock::Timeout="$0" update -qq &&
      apt-get -o DPkg::Lock::Timeout="$0" install -y -qq --no-install-recommends "$@"' "$lock_wait" "${missing[@]}"
else
  echo "vostrel: these packages are missing: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
