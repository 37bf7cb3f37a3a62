#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite on a
# normal build, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of their own, the tests
# labelled `threads` (loads and saves on several threads) under
# ThreadSanitizer, then the fuzzers. TW_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${TW_JOBS:-$(nproc)}"
export TW_JOBS="$jobs"
"$root/scripts/deps.sh" --test

echo "== build"
"$root/scripts/build.sh" test
echo "== tests"
(cd "$root" && ctest --preset test -j "$jobs")

echo "== sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/build.sh" asan
(cd "$root" && ctest --preset asan -j "$jobs")
export TSAN_OPTIONS=halt_on_error=1
"$root/scripts/build.sh" tsan
(cd "$root" && ctest --preset tsan -j "$jobs")

echo "== fuzzing"
"$root/scripts/fuzz.sh" "${TW_FUZZ_SECONDS:-60}"
