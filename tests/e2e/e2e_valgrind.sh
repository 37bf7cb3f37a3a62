# The built editor under valgrind memcheck on a private Xvfb display, driven
# with real keystrokes: add, link, remove, undo and redo, save, load, remove
# again, a hostile level file, a refused one, undo and redo of loads, undo
# back past the beginning, quit with a history to redo. Fails on any invalid read, write or free,
# any use of uninitialised memory, and any definitely or indirectly lost block
# that tests/valgrind.supp (third-party libraries only) does not cover.
source "$(dirname "$0")/lib.sh" "$@"
command -v valgrind >/dev/null || die "valgrind is not installed (scripts/deps.sh installs it)"
start_xvfb
make_workdir

# GL under valgrind is slow and reports inside Mesa: draw in software, and do
# not let SDL back the window's framebuffer with a GL texture either.
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0

vg_log="$TW_TMP/vg"
mkdir -p "$vg_log"
(cd "$TW_WORK" && exec valgrind --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --track-origins=yes --num-callers=40 \
  --keep-debuginfo=yes --suppressions="$TW_ROOT/tests/valgrind.supp" --log-file="$vg_log/vg.%p.log" \
  "$TW_BIN" >"$TW_TMP/out" 2>"$TW_TMP/err") &
TW_PID=$!
vg_pid=$TW_PID
TW_WIN="$(timeout 90 xdotool search --sync --name '^Game$' | head -n1)" || die "no window titled Game appeared"
xdotool windowfocus --sync "$TW_WIN" 2>/dev/null || xdotool windowfocus "$TW_WIN"
sleep 1

# Everything is slow under valgrind: one key at a time with time for a frame.
keys() {
  for k in "$@"; do
    xdotool key --window "$TW_WIN" "$k" 2>/dev/null || xdotool key "$k"
    sleep 0.4
  done
}

# Waits until standard output holds the line $1 at least $2 times, so that a
# lost key shows up at the step where it was lost.
wait_out() {
  for _ in $(seq 300); do
    [ "$(grep -cxF -- "$1" "$TW_TMP/out" || true)" -ge "$2" ] && return 0
    kill -0 "$TW_PID" 2>/dev/null || die "the editor ended while waiting for \"$1\""
    sleep 0.1
  done
  die "standard output never showed \"$1\" ($2 times); it holds: $(cat "$TW_TMP/out")"
}

# The lines of the n-th save's echo (without the "saving cell" lines).
saved_echo() {
  awk -v n="$1" '/^saving cell /{next} /^Saved level$/{k++; if (k==n) {print buf; exit} buf=""; next}
                 /^[0-9-]+,/{buf = buf (buf=="" ? "" : "\n") $0}' "$TW_TMP/out"
}

keys p 3 space 1 space       # EVENT cell 2 east of start
wait_out "now adding..." 1
keys p 1 space 2 space       # BLUE cell 3 below start on screen
wait_out "now adding..." 2
keys 1 l space 0 2 space     # link cell 2 -> cell 3
wait_out "now linking..." 1
keys s
wait_out "Saved level" 1
expect_eq "$(saved_echo 1)" "1,0,0,0,0[2,3,]
2,3,100,0,0[3,]
3,1,0,100,1[]" "the board after add, add, link"

keys r r s                   # remove cell 3 (the focus), save
wait_out "Saved level" 2
expect_eq "$(saved_echo 2)" "1,0,0,0,0[2,]
2,3,100,0,0[]" "the board after the removal"

keys ctrl+z s                # the removed cell comes back
wait_out "Saved level" 3
expect_eq "$(saved_echo 3)" "$(saved_echo 1)" "the board after undoing the removal"
keys ctrl+y s
wait_out "Saved level" 4
expect_eq "$(saved_echo 4)" "$(saved_echo 2)" "the board after redoing the removal"

keys q
wait_out "loaded level" 1
keys 1 r r s                 # remove the loaded cell 2 again
wait_out "Saved level" 5
expect_eq "$(saved_echo 5)" "1,0,0,0,0[]" "the board after load and a second removal"

# A hostile file: a self link, a cell listed five times by the start cell, a
# type out of range, a cell linking back to start; then removing the cell
# that holds most of those links.
printf '1,0,0,0,0[2,1,3,2,2,]\n2,12,100,0,1[2,1,]\n3,-4,-100,0,0[1,]\n' >"$TW_WORK/level.csv"
keys q
wait_out "loaded level" 2
keys 1 r r s
wait_out "Saved level" 6
expect_eq "$(saved_echo 6)" "1,0,0,0,0[1,2,]
2,-4,-100,0,0[1,]" "the hostile board after removing cell 2"

# A refused file keeps the board.
printf '1,0,0,0,0[7,]\n' >"$TW_WORK/level.csv"
keys q s
wait_out "Saved level" 7
expect_eq "$(saved_echo 7)" "$(saved_echo 6)" "the board after a refused load"

# The hostile load undone brings back the board it replaced, and redone the
# hostile board; then undo goes back past the beginning to the fresh board.
keys ctrl+z ctrl+z s
wait_out "undo: load level" 1
wait_out "Saved level" 8
expect_eq "$(saved_echo 8)" "$(saved_echo 5)" "the board after undoing the hostile load"
keys ctrl+shift+z ctrl+shift+z s
wait_out "Saved level" 9
expect_eq "$(saved_echo 9)" "$(saved_echo 6)" "the board after redoing the hostile load"
keys ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z s
wait_out "nothing to undo" 1
wait_out "Saved level" 10
expect_eq "$(saved_echo 10)" "1,0,0,0,0[]" "the board undone back to the start"

keys Tab
wait_editor 60

expect_eq "$(cat "$TW_TMP/err")" "level.csv:1: successor 2 dropped: the cell has four already
Unable to link cell : parent is at full capacity.
Unable to unlink cell : no link found.
Unable to load level file level.csv : line 1 : successor 7 names no line (the file has 1 line)" \
  "standard error of the session"

# Every process valgrind followed (SDL may fork a helper) must be clean; the
# editor's own report must be there and complete.
main_log="$vg_log/vg.$vg_pid.log"
[ -f "$main_log" ] || die "no valgrind report for the editor (pid $vg_pid): $(ls "$vg_log")"
grep -q "ERROR SUMMARY:" "$main_log" || die "the editor's valgrind report is incomplete: $(tail -5 "$main_log")"
for log in "$vg_log"/vg.*.log; do
  if grep -E "ERROR SUMMARY: [1-9]|Invalid (read|write|free)|uninitialised|Mismatched free|(definitely|indirectly) lost in loss record" \
       "$log" >/dev/null; then
    cat "$log" >&2
    die "valgrind found errors ($log)"
  fi
done
grep -q "ERROR SUMMARY: 0 errors" "$main_log" || die "no clean error summary: $(tail -5 "$main_log")"
expect_eq "$TW_RC" 0 "exit status of the editor under valgrind"
echo "e2e_valgrind: ok ($(grep -h 'ERROR SUMMARY' "$main_log" | sed 's/^==[0-9]*== //'))"
