# Console lines reach a pipe as they are printed: the start-up lines are
# read from the pipe before the first key is sent, and standard output and
# standard error keep their order when both go into one pipe.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir
# Without the digit 7 image its warning comes between two start-up lines.
rm "$TW_WORK/res/digits/digit-7.bmp"

mkfifo "$TW_TMP/pipe"
(cd "$TW_WORK" && exec "$TW_BIN" >"$TW_TMP/pipe" 2>&1) &
TW_PID=$!
exec 3<"$TW_TMP/pipe"

expected=("Initializing board..." "Initializing players..." "Initializing items..."
  "    Loading src/config.txt..." "Initializing digits..."
  "WARNING : unable to load glyph image ./res/digits/digit-7.bmp, its glyph stays blank"
  "Initialization complete!" "")
for want in "${expected[@]}"; do
  line=""
  while IFS= read -r -t 20 -u 3 line; do
    [[ "$line" == "note : "* ]] || break
  done || die "no line [$want] from the pipe before any key was sent"
  expect_eq "$line" "$want" "line read from the pipe"
done

TW_WIN="$(timeout 20 xdotool search --sync --name '^Game$' | head -n1)" || die "no window titled Game appeared"
xdotool windowfocus --sync "$TW_WIN" 2>/dev/null || xdotool windowfocus "$TW_WIN"
send_keys p
IFS= read -r -t 20 -u 3 line || die "no line after p"
expect_eq "$line" "now adding..." "the line of p, read while the editor runs"
send_keys Tab Tab
rest="$(cat <&3)"
wait_editor
expect_eq "$TW_RC" 0 "exit status"
expect_eq "$rest" "Destroying everything...
Destruction complete!..." "shutdown lines"
echo "e2e_pipe: ok"
