# Saving and loading through real keystrokes: "s" writes level.csv and echoes
# it, "q" reads it back, also in a later run of the editor.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

# What the session printed between start-up and shutdown, with a trailing x
# so that final newlines count.
session_output() {
  sed -n '/^Initialization complete!$/,/^Destroying everything\.\.\.$/p' "$TW_TMP/out" | sed '1,2d;$d'
  echo x
}

expect_no_temp_files() {
  local left
  left="$(cd "$TW_WORK" && ls -a | grep '^level\.csv\.tmp' || true)"
  expect_eq "$left" "" "temporary files left in the working directory"
}

# --- 1. A fresh board: "q" with no level.csv is refused, "s" saves, "q" loads it
# back, "s" saves the same again.
rm -f "$TW_WORK/level.csv"
start_editor
send_keys q s q s Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status"
expect_eq "$(session_output)" "saving cell 1
1,0,0,0,0[]
Saved level
Loading 1 lines...
0
loaded level
saving cell 1
1,0,0,0,0[]
Saved level
x" "console of a fresh board saved and loaded"
expect_eq "$(cat "$TW_TMP/err")" \
  "Unable to load level file level.csv : No such file or directory" "standard error of q without level.csv"
expect_eq "$(cat "$TW_WORK/level.csv"; echo x)" "1,0,0,0,0[]
x" "level.csv of a fresh board"
expect_no_temp_files

# --- 2. The typical edit: "p", 3, Space, 1, Space adds an EVENT cell east of
# start; "s" saves it. This needs the adding keys.
rm -f "$TW_WORK/level.csv"
start_editor
send_keys p 3 space 1 space s Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after the edit"
saved="1,0,0,0,0[2,]
2,3,100,0,0[]
x"
expect_eq "$(session_output)" "now adding...
saving cell 1
1,0,0,0,0[2,]
saving cell 2
2,3,100,0,0[]
Saved level
x" "console of the typical edit"
expect_eq "$(cat "$TW_WORK/level.csv"; echo x)" "$saved" "level.csv after the typical edit"
expect_eq "$(cat "$TW_TMP/err")" "" "standard error of the typical edit"

# --- 3. A new run: "q" loads the board back and "s" writes the same file.
start_editor
send_keys q s Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after load and save"
expect_eq "$(session_output)" "Loading 2 lines...
0
1
loaded level
saving cell 1
1,0,0,0,0[2,]
saving cell 2
2,3,100,0,0[]
Saved level
x" "console of load and save in a new run"
expect_eq "$(cat "$TW_WORK/level.csv"; echo x)" "$saved" "level.csv after load and save"
expect_no_temp_files
echo "e2e_level: ok"
