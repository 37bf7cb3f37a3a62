#!/usr/bin/env bash
# Configures and builds.
#   build.sh PRESET              a configure preset of CMakePresets.json
#                                (release, test, asan, tsan, fuzz, bench) into its
#                                own directory
#   build.sh [DIR [CMAKE_ARGS]]  a developer build with the tests into DIR
#                                (default build/), further arguments to CMake
# TW_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${TW_JOBS:-$(nproc)}"
case "${1:-}" in
  release|test|asan|tsan|fuzz|bench)
    (cd "$root" && cmake --preset "$1" >/dev/null)
    (cd "$root" && cmake --build --preset "$1" -j "$jobs" -- --no-print-directory)
    ;;
  *)
    dir="${1:-$root/build}"
    shift || true
    cmake -S "$root" -B "$dir" -DTW_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" -- --no-print-directory
    ;;
esac
