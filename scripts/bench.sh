#!/usr/bin/env bash
# Builds the benchmarks in Release into build-bench/ and runs them; extra
# arguments go to Google Benchmark (e.g. --benchmark_filter=Grid). Prints a
# summary of every figure as a ratio to its baseline, with its target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTW_TESTS=OFF >/dev/null
exec "$root/build-bench/bench/bench_tilewright" "$@"
