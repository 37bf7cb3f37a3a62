# The designer's keys through the real editor under Xvfb: arrows, "o", "t",
# "u", "i", "g", "f", and undo of what they did. Each save is compared byte
# for byte with the same edit made through the data core (core_edits); the
# frame follows a moved cell; a line past the end is refused on standard
# error with the board unchanged.
source "$(dirname "$0")/lib.sh" "$@"
[ -x "${TW_CORE_EDITS:-}" ] || die "TW_CORE_EDITS names no program"
start_xvfb
make_workdir
level="$TW_WORK/level.csv"
mkdir -p "$TW_TMP/core"

# Saves with "s" and copies level.csv once the $1-th save is reported.
save_as() {
  send_keys s
  wait_line "Saved level" "$1"
  cp "$level" "$TW_TMP/$2"
}

same_as_core() {
  cmp "$TW_TMP/$1" "$TW_TMP/core/$2" || die "the editor's $1 differs from the core's $2:
$(diff "$TW_TMP/$1" "$TW_TMP/core/$2")"
}

"$TW_CORE_EDITS" move "$TW_TMP/core" >/dev/null
"$TW_CORE_EDITS" links "$TW_TMP/core" >/dev/null

start_editor
send_keys p 3 space 1 space 1  # EVENT cell east of start, focus on it
send_keys Up Up Right Right Down Left o t 5 space
# The view follows the moved cell: it is drawn at the middle, as BOWSER.
screenshot_until "$TW_TMP/moved.png" 600 400 "32,32,32"
expect_eq "$(pixel "$TW_TMP/moved.png" 600 400)" "32,32,32" "the moved cell at the middle of the window"
save_as 1 move-1.csv
same_as_core move-1.csv move-1.csv
send_keys ctrl+z ctrl+z ctrl+z   # the type, the star, the six moves at once
wait_line "undo: move cell"
save_as 2 move-2.csv
same_as_core move-2.csv move-2.csv
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status"
expect_eq "$(grep -E '^(undo|now)' "$TW_TMP/out")" "now adding...
now setting type...
undo: set type
undo: toggle star
undo: move cell" "the lines of the moves"
expect_eq "$(cat "$TW_TMP/err")" "" "standard error"

rm -f "$level"
start_editor
send_keys p 1 space 1 space p 2 space 2 space   # BLUE east, RED below
send_keys i 4 space 1 space                     # VS into start -> BLUE
send_keys u space 2 space                       # start -/-> RED
send_keys g 2 space o                           # line 2 is the VS cell
send_keys f 1 space t 9 space                   # the next BLUE becomes BANK
send_keys g 9 space                             # no line 9
save_as 1 links-1.csv
same_as_core links-1.csv links-1.csv
send_keys ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z
wait_line "undo: add cell"
save_as 2 links-2.csv
same_as_core links-2.csv links-2.csv
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status"
expect_eq "$(cat "$TW_TMP/err")" "Unable to go to line 9 : the next save writes 3 lines." "standard error"
expect_eq "$(grep -E '^undo' "$TW_TMP/out")" "undo: set type
undo: toggle star
undo: unlink cells
undo: insert cell
undo: add cell" "the undo lines"
# check warns of a star where the game allows none (the start cell here).
cd "$TW_WORK"
printf '1,0,0,0,1[2,]\n2,1,100,0,1[1,]\n' >stars.csv
set +e
"$TW_BIN" check stars.csv >"$TW_TMP/check.out"; rc=$?
set -e
expect_eq "$rc" 3 "check status"
expect_eq "$(cat "$TW_TMP/check.out")" "stars.csv:1: warning: a star is allowed, but the game allows none on type 0" "check report"
echo "e2e_designer: ok"
