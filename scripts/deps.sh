#!/usr/bin/env bash
# Installs the Debian packages tilewright needs: with no argument what
# building and running the editor need, with --test also everything the
# tests, fuzzers and benchmarks use. Does nothing when they are all present;
# uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-image-dev
  libsimdjson-dev libpugixml-dev
)
if [ "${1:-}" == "--test" ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xdotool imagemagick x11-apps libx11-dev
    clang libclang-rt-14-dev
    valgrind
    dpkg-dev file python3 lintian
    python3-jsonschema tiled
  )
elif [ $# -gt 0 ]; then
  echo "usage: deps.sh [--test]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
