#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite on a
# normal build, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of their own.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/deps.sh"

echo "== build"
"$root/scripts/build.sh" "$root/build"
echo "== tests"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/build.sh" "$root/build-asan" -DTW_SANITIZE=ON
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" -L unit)

echo "== fuzzing"
"$root/scripts/fuzz.sh" "${TW_FUZZ_SECONDS:-60}"
