#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# a bounded time (seconds, default 60) from its committed seed corpus. Fails
# on any crash, leak, sanitizer report or broken round trip.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
"$root/scripts/build.sh" fuzz >/dev/null

status=0
for target in "$root"/build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  seeds="$root/tests/fuzz/corpus/${name#fuzz_}"
  # On tmpfs when there is one: the level target saves (and fsyncs) twice per input.
  work="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
  log="$root/build-fuzz/$name.log"
  echo "== fuzz $name for ${seconds}s"
  if (cd "$work" && TMPDIR="$work" "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$root/build-fuzz/$name-" "$work" "$seeds") >"$log" 2>&1; then
    grep -E "^(stat::number_of_executed_units|Done)" "$log" || true
  else
    echo "fuzz $name FAILED; log: $log" >&2
    grep -E -A40 "ERROR|Sanitizer|runtime error|mismatch|deadly" "$log" | head -80 >&2 || tail -40 "$log" >&2
    status=1
  fi
  rm -rf "$work"
done
exit $status
