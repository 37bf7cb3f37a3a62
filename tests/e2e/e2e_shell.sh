# Start-up and shutdown of the real editor under Xvfb, quit with Tab; and a
# start without src/config.txt.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

start_editor
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after Tab"
expect_eq "$(cat "$TW_TMP/out"; echo x)" "${startup_lines}${shutdown_lines}x" "standard output"

# The window's close button does not end the editor; Tab still does.
start_editor
"$TW_WM_DELETE" "$TW_WIN"
sleep 0.3
kill -0 "$TW_PID" || die "the editor ended on a close request"
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after close request and Tab"

rm "$TW_WORK/src/config.txt"
(cd "$TW_WORK" && "$TW_BIN" >"$TW_TMP/out" 2>"$TW_TMP/err") && rc=0 || rc=$?
expect_eq "$rc" 1 "exit status without src/config.txt"
expect_eq "$(cat "$TW_TMP/err")" "ERROR : unable to load config file src/config.txt" "standard error without config"
echo "e2e_shell: ok"
