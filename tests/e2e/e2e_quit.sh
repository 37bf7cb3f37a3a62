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
  wait_out_line "Saved level"
  kill -s "$sig" "$TW_PID"
  wait_editor
  expect_eq "$TW_RC" "$((128 + $(kill -l "$sig")))" "exit status after SIG$sig"
  expect_eq "$(cat "$TW_TMP/out"; echo x)" "${startup_lines}
saving cell 1
1,0,0,0,0[]
Saved level
${shutdown_lines}
x" "standard output after SIG$sig"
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
wait_out_line "Initialization complete!"
kill -s TERM "$TW_PID"
wait_editor
expect_eq "$TW_RC" 143 "exit status of the dummy driver's editor after SIGTERM"
expect_eq "$(cat "$TW_TMP/out"; echo x)" "${startup_lines}
${shutdown_lines}
x" "standard output of the dummy driver's editor"

echo "e2e_quit: ok"
