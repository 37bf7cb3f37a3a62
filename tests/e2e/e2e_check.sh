# `tilewright check`: a table of small level files with their exact report
# lines and exit status; then every file of the fuzz corpus gets the same
# accept / refuse verdict from check as from the editor's own loading.
source "$(dirname "$0")/lib.sh" "$@"
make_workdir
cd "$TW_WORK"

# row NAME STATUS REPORT FILE_TEXT: the text is written to NAME.csv (printf
# format), checked, and the report compared line for line.
row() {
  local name="$1" status="$2" report="$3"
  # shellcheck disable=SC2059
  printf "$4" >"$name.csv"
  set +e
  "$TW_BIN" check "$name.csv" >"$TW_TMP/out" 2>"$TW_TMP/err"
  rc=$?
  set -e
  expect_eq "$rc" "$status" "$name: exit status"
  expect_eq "$(cat "$TW_TMP/out")" "$report" "$name: report"
  expect_eq "$(cat "$TW_TMP/err")" "" "$name: standard error"
}

row loop 0 "" '1,0,0,0,0[2,]\n2,1,100,0,1[3,]\n3,2,100,100,0[1,]\n'
row fresh 3 "fresh.csv:1: warning: has no successor: a dead end for a player moving forwards" '1,0,0,0,0[]\n'
row unreachable 3 "unreachable.csv:3: warning: cannot be reached from line 1 along successors: the next save drops it
unreachable.csv:4: warning: cannot be reached from line 1 along successors: the next save drops it" \
  '1,0,0,0,0[2,]\n2,1,100,0,0[1,]\n3,1,200,0,0[4,]\n4,1,300,0,0[2,]\n'
row dead_ends 3 "dead_ends.csv:3: warning: has no successor: a dead end for a player moving forwards
dead_ends.csv:4: warning: has no successor: a dead end for a player moving forwards" \
  '1,0,0,0,0[2,3,]\n2,1,100,0,0[4,1,]\n3,2,0,100,0[]\n4,2,200,0,0[]\n'
row no_start 3 "no_start.csv:1: warning: line 1 is where play starts, but its type is 3, not 0 (start)" \
  '1,3,0,0,0[2,]\n2,1,100,0,0[1,]\n'
row same_place 3 "same_place.csv:3: warning: on the same position (100, -100) as line 2" \
  '1,0,0,0,0[2,3,]\n2,1,100,-100,0[1,]\n3,2,100,-100,0[1,]\n'
row bad_type 3 "bad_type.csv:2: warning: type 11 is no cell type (0 to 10)" '1,0,0,0,0[2,]\n2,11,100,0,0[1,]\n'
# Five successors listed: the fifth is not linked, so line 6 is not reached.
row full 3 "full.csv:1: warning: successor 6 dropped: the cell has four already
full.csv:6: warning: cannot be reached from line 1 along successors: the next save drops it" \
  '1,0,0,0,0[2,3,4,5,6,]\n2,1,100,0,0[1,]\n3,1,0,100,0[1,]\n4,1,-100,0,0[1,]\n5,1,0,-100,0[1,]\n6,1,100,100,0[]\n'
# A fifth predecessor, which a save can write: the loader complains and links one way.
row fifth_parent 3 'fifth_parent.csv:6: warning: successor 3 is linked one way only: line 3 has four predecessors already (the loader says "Unable to link cell : child is at full capacity.")' \
  '1,0,0,0,0[2,4,5,6,]\n2,1,100,0,0[3,]\n3,1,200,200,0[3,]\n4,1,0,100,0[3,]\n5,1,-100,0,0[3,]\n6,1,0,-100,0[3,]\n'
# Numbers off their lines: the next save changes them.
row renumbered 3 "renumbered.csv:2: warning: numbered 7, not 2 (its line): the next save renumbers it" \
  '1,0,0,0,0[2,]\n7,1,100,0,0[1,]\n'
# Everything at once, reported in line order.
row several 3 "several.csv:1: warning: line 1 is where play starts, but its type is 1, not 0 (start)
several.csv:2: warning: on the same position (0, 0) as line 1
several.csv:2: warning: has no successor: a dead end for a player moving forwards
several.csv:3: warning: cannot be reached from line 1 along successors: the next save drops it" \
  '1,1,0,0,0[2,]\n2,1,0,0,0[]\n3,1,100,0,0[1,]\n'
row bad_ref 1 "bad_ref.csv:2: error: successor 7 names no line (the file has 2 lines)" '1,0,0,0,0[2,]\n2,1,100,0,0[7,]\n'
row empty 1 "empty.csv: error: it holds no complete line (every line ends with a newline)" ''
row huge 1 "huge.csv:1: error: a number does not fit in 32 bits" '1,0,99999999999,0,0[]\n'

# Several files: each reported; the worst verdict wins.
set +e
"$TW_BIN" check loop.csv fresh.csv >"$TW_TMP/out"; rc_warn=$?
"$TW_BIN" check fresh.csv nope.csv loop.csv >"$TW_TMP/out2"; rc_bad=$?
"$TW_BIN" check >/dev/null 2>&1; rc_none=$?
set -e
expect_eq "$rc_warn" 3 "clean and warned files"
expect_eq "$(cat "$TW_TMP/out")" "fresh.csv:1: warning: has no successor: a dead end for a player moving forwards" "two files"
expect_eq "$rc_bad" 1 "a missing file among others"
expect_eq "$(cat "$TW_TMP/out2")" "fresh.csv:1: warning: has no successor: a dead end for a player moving forwards
nope.csv: error: No such file or directory" "three files"
expect_eq "$rc_none" 2 "check without a file"

# Under memory limits (a real `ulimit -v`), a 1000x1000 grid is either
# checked or ends with "error: not enough memory" and status 1; never an
# abort. Some limit in the ladder fails after the file is read.
perl -e 'my $w = 1000; for my $j (0 .. $w - 1) { for my $i (0 .. $w - 1) { my $k = $j * $w + $i + 1;
  my @n; push @n, $k + 1 if $i < $w - 1; push @n, $k + $w if $j < $w - 1;
  print "$k,", ($k == 1 ? "0" : "1"), ",", $i * 100, ",", -$j * 100, ",", ($k == 1 ? "0" : "1"), "[", join("", map { "$_," } @n), "]\n" } }' >grid.csv
after_read=no
for kb in 100000 125000 150000 175000 200000 250000 400000; do
  set +e
  (ulimit -v "$kb"; "$TW_BIN" check grid.csv >"$TW_TMP/out" 2>"$TW_TMP/err")
  rc=$?
  set -e
  last="$(tail -n 1 "$TW_TMP/out")"
  case "$rc:$last" in
    "1:grid.csv: error: not enough memory") after_read=yes ;;
    "1:grid.csv: error: not enough memory to read it (39430908 bytes)") ;;
    "3:grid.csv:1000000: warning: has no successor: a dead end for a player moving forwards") ;;
    *) die "check under ulimit -v $kb: status $rc, last line '$last', stderr '$(head -c 300 "$TW_TMP/err")'" ;;
  esac
done
expect_eq "$after_read" yes "a limit where the check itself runs out of memory"

# The corpus: check refuses (status 1) exactly the files the editor's loading
# refuses ("loaded level" printed or not).
start_xvfb
for f in "$TW_ROOT"/tests/fuzz/corpus/level/*; do
  cp "$f" "$TW_WORK/corpus.csv"
  set +e
  "$TW_BIN" check corpus.csv >/dev/null
  rc=$?
  set -e
  [ "$rc" == 0 ] || [ "$rc" == 1 ] || [ "$rc" == 3 ] || die "$(basename "$f"): check status $rc"
  start_editor corpus.csv
  send_keys Tab
  wait_editor
  if grep -qx "loaded level" "$TW_TMP/out"; then loaded=yes; else loaded=no; fi
  if [ "$rc" == 1 ]; then refused=yes; else refused=no; fi
  [ "$loaded" != "$refused" ] || die "$(basename "$f"): check status $rc, but the editor loaded it: $loaded"
done
echo "e2e_check: ok"
