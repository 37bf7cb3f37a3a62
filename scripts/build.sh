#!/usr/bin/env bash
# Configures and builds one configure preset of CMakePresets.json (release,
# test, asan, tsan, fuzz, bench), each in its own directory:
#   build.sh PRESET
# TW_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${TW_JOBS:-$(nproc)}"
case "${1:-}" in
  release|test|asan|tsan|fuzz|bench) ;;
  *)
    echo "usage: build.sh PRESET   (release, test, asan, tsan, fuzz or bench)" >&2
    exit 2
    ;;
esac
(cd "$root" && cmake --preset "$1" >/dev/null)
(cd "$root" && cmake --build --preset "$1" -j "$jobs" -- --no-print-directory)
