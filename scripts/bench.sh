#!/usr/bin/env bash
# Builds the benchmarks in Release into build-bench/ and runs them, each
# three times (the summary takes the fastest of the three); extra arguments
# go to Google Benchmark (e.g. --benchmark_filter=Grid). Prints a summary of
# every figure as a ratio to its baseline measured in the same run, with its
# target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" --test
"$root/scripts/build.sh" bench >/dev/null
exec "$root/build-bench/bench/bench_tilewright" --benchmark_repetitions=3 "$@"
