#!/usr/bin/env bash
# Loads and saves against the map editor designers would use instead:
# Debian's Tiled (`tiled --export-map`, TMX to TMX, headless) on a
# 1000 x 1000 tile map with a CSV layer, against tilewright's load and save
# of a 1000 x 1000 grid level (each cell linked to its east and north
# neighbour), each in a process of its own: the editor's own load() and
# save() on the console a plain start prints to (every line echoed), with
# standard output going to a file as a user's
# `tilewright > log` would (not /dev/null, which would make the echo free;
# a terminal costs the echo many times more), and again on the console
# --quiet gives (the desktop entry's). Tiled's standard output goes to a
# file too. The save's fsync and rename are timed for both: Tiled's save
# syncs its file as well. Start-up is the same run on a one-tile map and a
# one-cell level, subtracted from both. Each run is done five times (RUNS),
# the programs taking turns, and the fastest kept; peak memory is the
# resident high-water mark over the one-tile run's. All of it three times:
# on one core, on two and on all (taskset: both programs see only those
# cores), each with its ratios; the targets are judged on the plain
# console. Installs Tiled when missing.
# Not part of the test command.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=${RUNS:-5}
side=1000

if ! command -v tiled >/dev/null; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends tiled >/dev/null
fi
"$root/scripts/deps.sh" --test
"$root/scripts/build.sh" bench >/dev/null
bench="$root/build-bench/bench/bench_tilewright"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A side x side TMX map of 11 tiles, one tile layer in CSV.
tmx() {
  local n=$1 out=$2
  {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n'
    printf '<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="%d" height="%d" tilewidth="32" tileheight="32" infinite="0" nextlayerid="2" nextobjectid="1">\n' "$n" "$n"
    printf ' <tileset firstgid="1" name="cells" tilewidth="32" tileheight="32" tilecount="11" columns="11">\n'
    printf '  <image source="cells.png" width="352" height="32"/>\n'
    printf ' </tileset>\n'
    printf ' <layer id="1" name="board" width="%d" height="%d">\n  <data encoding="csv">\n' "$n" "$n"
    awk -v n="$n" 'BEGIN {
      for (j = 0; j < n; j++) {
        line = ""
        for (i = 0; i < n; i++) line = line ((i * 7 + j) % 11 + 1) ((i < n - 1 || j < n - 1) ? "," : "")
        print line
      }
    }'
    printf '</data>\n </layer>\n</map>\n'
  } > "$out"
}

# A side x side grid level: cell (i, j) on line j*side+i+1, 100 units apart,
# linked east and north.
level() {
  local n=$1 out=$2
  awk -v n="$n" 'BEGIN {
    for (j = 0; j < n; j++)
      for (i = 0; i < n; i++) {
        id = j * n + i + 1
        t = (id == 1) ? 0 : (i * 7 + j) % 11
        s = ""
        if (i + 1 < n) s = s (id + 1) ","
        if (j + 1 < n) s = s (id + n) ","
        printf "%d,%d,%d,%d,%d[%s]\n", id, t, i * 100, -j * 100, (t == 1), s
      }
  }' > "$out"
}

convert -size 352x32 xc:gray "$work/cells.png"
tmx 1 "$work/small.tmx"
tmx $side "$work/big.tmx"
level 1 "$work/small.csv"
level $side "$work/big.csv"

# One run of a command: "nanoseconds max_resident_kb".
once() {
  local t0 t1 kb
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/resident" "$@" >"$work/stdout" 2>"$work/stderr"
  t1=$(date +%s%N)
  kb=$(tail -1 "$work/resident")
  rm -f "$work/stdout" "$work/stderr"
  echo "$(( t1 - t0 )) $kb"
}

# The six commands of one comparison, each run $runs times, taking turns so
# that the other processes on the machine disturb them alike; of each the
# fastest time and the highest resident peak, in the arrays best and peak.
compare() {
  local pin=("$@") k i dt kb
  local commands=(
    "tiled --export-map $work/small.tmx $work/out-small.tmx"
    "tiled --export-map $work/big.tmx $work/out-big.tmx"
    "$bench --load-save $work/small.csv $work/out-small.csv"
    "$bench --load-save $work/big.csv $work/out-big.csv"
    "$bench --load-save --quiet $work/small.csv $work/out-small.csv"
    "$bench --load-save --quiet $work/big.csv $work/out-big.csv"
  )
  best=() peak=()
  for k in $(seq "$runs"); do
    for i in "${!commands[@]}"; do
      # shellcheck disable=SC2086 # the paths have no spaces: mktemp and the repository's
      read -r dt kb < <(once "${pin[@]}" ${commands[$i]})
      if [ -z "${best[$i]:-}" ] || [ "$dt" -lt "${best[$i]}" ]; then best[$i]=$dt; fi
      if [ -z "${peak[$i]:-}" ] || [ "$kb" -gt "${peak[$i]}" ]; then peak[$i]=$kb; fi
    done
  done
}

export QT_QPA_PLATFORM=offscreen
cells=$(( side * side ))
last=$(( $(nproc) - 1 ))
echo "Load and save of $cells cells, start-up subtracted ($(nproc) cores, fastest of $runs runs taking turns; load average $(cut -d" " -f1-3 /proc/loadavg)):"
# The same runs pinned to one core, two cores and all of them (taskset),
# both programs alike.
for cpus in 0 0-1 "0-$last"; do
  compare taskset -c "$cpus"
  tiled_small=${best[0]} tiled_big=${best[1]} tw_small=${best[2]} tw_big=${best[3]} twq_small=${best[4]} twq_big=${best[5]}
  tiled_small_kb=${peak[0]} tiled_big_kb=${peak[1]} tw_small_kb=${peak[2]} tw_big_kb=${peak[3]}
  twq_small_kb=${peak[4]} twq_big_kb=${peak[5]}

  grep -q '<data encoding="csv">' "$work/out-big.tmx" || { echo "Tiled wrote no CSV layer" >&2; exit 1; }
  [ "$(wc -l < "$work/out-big.csv")" -eq $(( side * side )) ] || { echo "tilewright saved the wrong number of cells" >&2; exit 1; }

  # Within 1.2 on one core; faster than Tiled on two and on all.
  target=1
  [ "$cpus" = 0 ] && target=1.2
  awk -v ts="$tiled_small" -v tb="$tiled_big" -v ws="$tw_small" -v wb="$tw_big" -v qs="$twq_small" -v qb="$twq_big" \
      -v tsk="$tiled_small_kb" -v tbk="$tiled_big_kb" -v wsk="$tw_small_kb" -v wbk="$tw_big_kb" \
      -v qsk="$twq_small_kb" -v qbk="$twq_big_kb" \
      -v n="$cells" -v cpus="$cpus" -v target="$target" 'BEGIN {
    tiled = (tb - ts) / 1e6; tw = (wb - ws) / 1e6; twq = (qb - qs) / 1e6
    met = (target == 1) ? (tw < tiled) : (tw <= target * tiled)
    metq = (target == 1) ? (twq < tiled) : (twq <= target * tiled)
    peak = (wbk - wsk) * 1024 / n; peakq = (qbk - qsk) * 1024 / n
    printf "cores %s:\n", cpus
    printf "  tiled --export-map TMX to TMX     %8.1f ms  (%.3f us per tile; start-up %.1f ms)\n", tiled, tiled * 1000 / n, ts / 1e6
    printf "  tilewright load + save, echoed   %8.1f ms  (%.3f us per cell; start-up %.1f ms)\n", tw, tw * 1000 / n, ws / 1e6
    printf "  tilewright load + save, --quiet  %8.1f ms  (%.3f us per cell; start-up %.1f ms)\n", twq, twq * 1000 / n, qs / 1e6
    printf "  tilewright / tiled, echoed       %8.2f   (target %s %s: %s)\n", tw / tiled, (target == 1) ? "<" : "<=", target, met ? "met" : "MISSED"
    printf "  tilewright / tiled, --quiet      %8.2f   (%s)\n", twq / tiled, metq ? "within the target" : "beyond the target"
    printf "  peak resident memory, echoed     %8.1f bytes per cell, tiled %.1f per tile  (target <= 120: %s)\n", peak, (tbk - tsk) * 1024 / n, peak <= 120 ? "met" : "MISSED"
    printf "  peak resident memory, --quiet    %8.1f bytes per cell\n", peakq
  }'
done
