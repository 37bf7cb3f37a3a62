# Undo and redo with real keystrokes: a small board is saved, a cell removed
# with "r", "r" and saved again; Ctrl+Z brings the cell back and the next save
# is byte for byte the first one; Ctrl+Y removes it again and the save after
# it is the second one; Ctrl+Shift+Z and a plain "z" as well.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir
level="$TW_WORK/level.csv"

# Copies level.csv once its $1-th save is reported.
save_as() {
  send_keys s
  wait_line "Saved level" "$1"
  cp "$level" "$TW_TMP/$2"
}

start_editor
send_keys p 3 space 1 space   # EVENT cell 2 east of start
send_keys p 1 space 2 space   # BLUE cell 3 below start on screen
send_keys 1 l space 0 2 space # link cell 2 -> cell 3; the focus stays on 3
wait_line "now linking..."
save_as 1 first.csv
expect_eq "$(cat "$TW_TMP/first.csv")" "1,0,0,0,0[2,3,]
2,3,100,0,0[3,]
3,1,0,100,1[]" "the first save"

send_keys r r                 # cell 3 goes, the focus moves to start
save_as 2 removed.csv
expect_eq "$(cat "$TW_TMP/removed.csv")" "1,0,0,0,0[2,]
2,3,100,0,0[]" "the save after the removal"

send_keys ctrl+z
wait_line "undo: remove cell"
# The focus is back on the blue cell 3, drawn at the middle of the window.
screenshot_until "$TW_TMP/undone.png" 600 400 "32,32,255"
expect_eq "$(pixel "$TW_TMP/undone.png" 600 400)" "32,32,255" "the focused cell after the undo"
save_as 3 after_undo.csv
cmp "$TW_TMP/first.csv" "$TW_TMP/after_undo.csv" || die "the save after the undo differs from the first save"

send_keys ctrl+y
wait_line "redo: remove cell"
screenshot_until "$TW_TMP/redone.png" 600 400 "32,255,32"
expect_eq "$(pixel "$TW_TMP/redone.png" 600 400)" "32,255,32" "the focused start cell after the redo"
save_as 4 after_redo.csv
cmp "$TW_TMP/removed.csv" "$TW_TMP/after_redo.csv" || die "the save after the redo differs from the save after the removal"

# Once more with Ctrl+Shift+Z as the redo; plain "z" and "y" do nothing.
send_keys ctrl+z z y ctrl+shift+z
wait_line "redo: remove cell" 2
send_keys ctrl+y
wait_line "nothing to redo"
save_as 5 again.csv
cmp "$TW_TMP/removed.csv" "$TW_TMP/again.csv" || die "the save after undo and Ctrl+Shift+Z differs"

send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status"
expect_eq "$(grep -E '^(undo|redo|nothing)' "$TW_TMP/out")" "undo: remove cell
redo: remove cell
undo: remove cell
redo: remove cell
nothing to redo" "the undo and redo lines"
expect_eq "$(cat "$TW_TMP/err")" "" "standard error"
echo "e2e_undo: ok"
