# Ending the editor: SIGINT, SIGTERM and SIGHUP shut it down normally with
# status 128 + N; with no display it says so and exits 1; unsaved changes
# are kept in a recovery file that loads back into the same board.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

# --- signals end the editor through the normal shutdown
for sig in TERM INT HUP; do
  start_editor
  send_keys s
  wait_line "Saved level"
  kill -s "$sig" "$TW_PID"
  wait_editor
  expect_eq "$TW_RC" "$((128 + $(kill -l "$sig")))" "exit status after SIG$sig"
  expect_eq "$(cat "$TW_TMP/out"; echo x)" "${startup_lines}saving cell 1
1,0,0,0,0[]
Saved level
${shutdown_lines}x" "standard output after SIG$sig"
  expect_eq "$(cat "$TW_TMP/err")" "" "standard error after SIG$sig"
done

# The window's close request is still consumed; a signal after it still ends the editor.
start_editor
"$TW_WM_DELETE" "$TW_WIN"
sleep 0.3
kill -0 "$TW_PID" || die "the editor ended on a close request"
kill -s TERM "$TW_PID"
wait_editor
expect_eq "$TW_RC" 143 "exit status after a close request and SIGTERM"

# A console reader that goes away costs no work: the editor edits on, and
# Tab still keeps the unsaved board.
mkfifo "$TW_TMP/pipe"
head -n 1 "$TW_TMP/pipe" >"$TW_TMP/first" &
reader=$!
before="$( (ls "$XDG_STATE_HOME/tilewright" 2>/dev/null || true) | wc -l)"
TW_STDOUT="$TW_TMP/pipe" start_editor
send_keys p
wait "$reader"
send_keys 3 space 1 space l Tab Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after the console's reader went away"
expect_eq "$(cat "$TW_TMP/first")" "Initializing board..." "the line the reader took"
grep -q "^Unsaved changes kept in " "$TW_TMP/err" || die "no recovery after the reader went away: $(cat "$TW_TMP/err")"
expect_eq "$(ls "$XDG_STATE_HOME/tilewright" | wc -l)" "$((before + 1))" "recovery files after the reader went away"

# --- no display
for display in unset ":97"; do
  rc=0
  (cd "$TW_WORK" && if [ "$display" = unset ]; then unset DISPLAY; else export DISPLAY="$display"; fi
   unset WAYLAND_DISPLAY SDL_VIDEODRIVER
   exec timeout -s KILL 60 "$TW_BIN" >"$TW_TMP/out" 2>"$TW_TMP/err") || rc=$?
  expect_eq "$rc" 1 "exit status with DISPLAY $display"
  grep -q "^ERROR : no display to open the window on (.*); is DISPLAY set? SDL_VIDEODRIVER chooses a driver$" \
    "$TW_TMP/err" || die "no display message with DISPLAY $display: $(cat "$TW_TMP/err")"
done
# A driver asked for is used: the dummy driver runs the editor with no window.
# Line-buffered output shows when start-up is done (and the handlers are in place).
(cd "$TW_WORK" && unset DISPLAY && SDL_VIDEODRIVER=dummy exec stdbuf -oL "$TW_BIN" >"$TW_TMP/out" 2>"$TW_TMP/err") &
TW_PID=$!
wait_line "Initialization complete!"
kill -s TERM "$TW_PID"
wait_editor
expect_eq "$TW_RC" 143 "exit status of the dummy driver's editor after SIGTERM"
expect_eq "$(cat "$TW_TMP/out"; echo x)" "${startup_lines}${shutdown_lines}x" "standard output of the dummy driver's editor"

# --- unsaved changes are kept at exit
state="$XDG_STATE_HOME/tilewright"
recovery_files() { ls "$state" 2>/dev/null | grep -c '^level-[0-9]\{8\}-[0-9]\{6\}\(-[0-9]*\)\?\.csv$' || true; }
edited="1,0,0,0,0[2,]
2,3,100,0,0[]"

# Adds an event cell east of the start; "l" (printing "now linking...") shows
# that every key before it was served. Then ends the editor with $1.
edit_and_end() {
  rm -f "$TW_WORK/level.csv"
  start_editor
  send_keys p 3 space 1 space l
  wait_line "now linking..."
  if [ "$1" = Tab ]; then send_keys Tab Tab; else kill -s "$1" "$TW_PID"; fi
  wait_editor
}

for how in TERM Tab; do
  before="$(recovery_files)"
  edit_and_end "$how"
  expect_eq "$TW_RC" "$([ "$how" = Tab ] && echo 0 || echo 143)" "exit status after $how with unsaved changes"
  expect_eq "$(cat "$TW_TMP/out"; echo x)" "${startup_lines}now adding...
now linking...
${shutdown_lines}x" "standard output after $how with unsaved changes"
  expect_eq "$(recovery_files)" "$((before + 1))" "recovery files after $how"
  kept="$(sed -n 's/^Unsaved changes kept in //p' "$TW_TMP/err")"
  expect_eq "$(cat "$TW_TMP/err")" "Unsaved changes kept in $kept" "standard error after $how"
  expect_eq "$(dirname "$kept")" "$state" "the recovery directory"
  expect_eq "$(cat "$kept")" "$edited" "the recovery file after $how"
  # Loaded back, the recovery file is the same board again.
  cp "$kept" "$TW_WORK/level.csv"
  start_editor
  send_keys q s Tab
  wait_editor
  expect_eq "$TW_RC" 0 "exit status of the editor loading the recovery file"
  grep -qx "loaded level" "$TW_TMP/out" || die "the recovery file was not loaded: $(cat "$TW_TMP/err")"
  expect_eq "$(cat "$TW_WORK/level.csv")" "$edited" "the recovery file loaded and saved again"
  expect_eq "$(cat "$TW_TMP/err")" "" "standard error loading the recovery file (no warning, nothing kept)"
done

# Nothing unsaved, nothing written: Tab right after a save, and an edit undone
# back to the saved board.
before="$(recovery_files)"
start_editor
send_keys p 3 space 1 space s
wait_line "Saved level"
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after a save and Tab"
start_editor
send_keys q p 2 space 0 space ctrl+z l
wait_line "now linking..."
send_keys Tab Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after an undone edit and Tab"
expect_eq "$(recovery_files)" "$before" "recovery files after saved or undone changes"
expect_eq "$(cat "$TW_TMP/err")" "" "standard error after an undone edit"

# Edits, then "q" over them, then Tab: the board the load replaced is still
# in the history and is kept in a file of its own; the loaded board, saved
# on disk already, is not.
printf '1,0,0,0,0[]\n' >"$TW_WORK/level.csv"
before="$(recovery_files)"
start_editor
send_keys q p 3 space 1 space q l
wait_line "now linking..."
send_keys Tab Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after edits, q and Tab"
expect_eq "$(recovery_files)" "$before" "plain recovery files after edits, q and Tab"
kept="$(sed -n 's/^Unsaved changes from before a load kept in //p' "$TW_TMP/err")"
expect_eq "$(cat "$TW_TMP/err")" "Unsaved changes from before a load kept in $kept" "standard error after edits, q and Tab"
case "$(basename "$kept")" in
  level-before-load-[0-9]*.csv) ;;
  *) die "the name of the replaced board's file: $kept" ;;
esac
expect_eq "$(cat "$kept")" "$edited" "the board the load replaced"

# A recovery directory that cannot be made is reported; the exit goes on.
touch "$TW_TMP/not-a-dir"
XDG_STATE_HOME="$TW_TMP/not-a-dir" edit_and_end TERM
expect_eq "$TW_RC" 143 "exit status when the recovery file cannot be written"
grep -q "^Unable to keep unsaved changes in $TW_TMP/not-a-dir/tilewright/level-.* : Not a directory$" "$TW_TMP/err" ||
  die "no report of the failed recovery: $(cat "$TW_TMP/err")"
grep -qx "Destruction complete!..." "$TW_TMP/out" || die "no normal shutdown after a failed recovery"

echo "e2e_quit: ok"
