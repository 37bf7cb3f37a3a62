# Work that must not be lost, and failures that must not pass for success,
# with the real editor: a display that goes away under it, a level file it
# could not read, a file it cannot even look at, an add to a full cell,
# the longest names a directory takes, and `render` onto a full disk.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

# Standard error without the renderer's note, which depends on the machine.
errors() { grep -v '^note : ' "$TW_TMP/err" || true; }

# Waits until standard error holds the line $1, at most about ten seconds.
wait_err() {
  for _ in $(seq 200); do
    grep -qxF -- "$1" "$TW_TMP/err" && return 0
    sleep 0.05
  done
  die "standard error never showed \"$1\": $(cat "$TW_TMP/err")"
}

recovery_files() { { find "$XDG_STATE_HOME" -type f 2>/dev/null || true; } | sort; }

# --- the display goes away: the unsaved board is kept, the status is a failure
two_cells="1,0,0,0,0[2,]
2,3,100,0,0[]"
for how in "the X server ends" "xdotool windowkill"; do
  rm -rf "$XDG_STATE_HOME"
  start_editor
  send_keys p 3 space 1 space
  wait_line "now adding..."
  if [ "$how" == "the X server ends" ]; then
    kill "$TW_XVFB_PID"
    wait "$TW_XVFB_PID" 2>/dev/null || true
    TW_XVFB_PID=""
  else
    xdotool windowkill "$TW_WIN"
  fi
  wait_editor
  expect_eq "$TW_RC" 1 "$how: exit status"
  kept="$(recovery_files)"
  [ -n "$kept" ] || die "$how: no recovery file; standard error: $(cat "$TW_TMP/err")"
  expect_eq "$(errors)" "ERROR : the connection to the display was lost
Unsaved changes kept in $kept" "$how: standard error"
  expect_eq "$(cat "$kept")" "$two_cells" "$how: the board kept"
  if [ -z "$TW_XVFB_PID" ]; then
    rm -f "$TW_TMP/display"
    start_xvfb
  fi
done
# Nothing unsaved: nothing kept, the same failure status.
rm -rf "$XDG_STATE_HOME"
start_editor
xdotool windowkill "$TW_WIN"
wait_editor
expect_eq "$TW_RC" 1 "display lost with nothing unsaved: exit status"
expect_eq "$(errors)" "ERROR : the connection to the display was lost" "display lost with nothing unsaved: standard error"
expect_eq "$(recovery_files)" "" "display lost with nothing unsaved: recovery files"

# --- a named level file the editor could not read is not replaced by the first "s"
python3 - "$TW_WORK/board.csv" <<'EOF'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(1, 1001):
        x = 99999999999 if i == 500 else 100 * i
        f.write(f"{i},1,{x},0,0[{str(i + 1) + ',' if i < 1000 else ''}]\n")
EOF
cp "$TW_WORK/board.csv" "$TW_TMP/board.orig"
rm -rf "$XDG_STATE_HOME"
start_editor board.csv
wait_err "Unable to load level file board.csv : line 500 : a number does not fit in 32 bits"
send_keys p 3 space 1 space s
refusal="Not saved: level file board.csv could not be loaded at start-up, so saving would replace it with this board; press s again to overwrite it"
wait_err "$refusal"
cmp -s "$TW_WORK/board.csv" "$TW_TMP/board.orig" || die "the first s replaced the file that could not be loaded"
send_keys s
wait_line "Saved level"
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after the second s"
expect_eq "$(cat "$TW_WORK/board.csv")" "$two_cells" "the file after the second s"
expect_eq "$(errors)" "Unable to load level file board.csv : line 500 : a number does not fit in 32 bits
$refusal" "standard error around the two saves"
# A file that loads saves at the first "s", as before.
start_editor board.csv
send_keys s
wait_line "Saved level"
send_keys Tab
wait_editor
expect_eq "$(errors)" "" "a readable file: standard error"

# --- a named file that cannot even be looked at is refused at start-up
ln -s loop.csv "$TW_WORK/loop.csv"
mkdir -p "$TW_WORK/closed"
printf '1,0,0,0,0[]\n' >"$TW_WORK/closed/x.csv"
chmod 700 "$TW_WORK/closed"
chmod 755 "$TW_TMP" "$TW_WORK"
for row in "loop.csv|Too many levels of symbolic links|" \
           "closed/x.csv|Permission denied|nobody"; do
  IFS='|' read -r name reason user <<<"$row"
  if [ -n "$user" ]; then
    start_editor_in "$TW_WORK" setpriv --reuid="$user" --regid=nogroup --clear-groups "$TW_BIN" "$name"
  else
    start_editor "$name"
  fi
  wait_err "Unable to load level file $name : $reason"
  send_keys Tab
  wait_editor
  expect_eq "$TW_RC" 0 "$name: exit status"
done

# --- an add from a cell with four successors changes nothing: nothing to keep at exit
printf '1,0,0,0,0[2,3,4,5,]\n2,1,100,0,1[]\n3,1,0,100,1[]\n4,1,-100,0,1[]\n5,1,0,-100,1[]\n' >"$TW_WORK/full.csv"
rm -rf "$XDG_STATE_HOME"
start_editor full.csv
send_keys p 6 space 1 space
wait_err "Unable to link cell : parent is at full capacity."
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "add to a full cell: exit status"
expect_eq "$(errors)" "Unable to link cell : parent is at full capacity." "add to a full cell: standard error"
expect_eq "$(recovery_files)" "" "add to a full cell: recovery files"

# --- the longest name a directory takes: saved by "s", kept at exit
long="$(printf 'n%.0s' $(seq 251)).csv"
rm -rf "$XDG_STATE_HOME"
start_editor "$long"
send_keys s
wait_line "Saved level"
send_keys p 3 space 1 space Tab
wait_editor
expect_eq "$TW_RC" 0 "a 255-byte name: exit status"
expect_eq "$(cat "$TW_WORK/$long")" "1,0,0,0,0[]" "a 255-byte name: the file saved"
kept="$(recovery_files)"
[ -n "$kept" ] || die "a 255-byte name: nothing kept: $(cat "$TW_TMP/err")"
expect_eq "$(errors)" "Unsaved changes kept in $kept" "a 255-byte name: standard error"
expect_eq "$(cat "$kept")" "$two_cells" "a 255-byte name: the board kept"
[ -z "$(find "$TW_WORK" -name '.tilewright-save-*')" ] || die "a temporary file was left"

# --- render: a picture that cannot be written is a failure, the old one stays
printf '1,0,0,0,0[2,]\n2,1,100,0,1[]\n' >"$TW_WORK/two.csv"
render_fails() {
  local what="$1" out="$2" reason="$3"
  shift 3
  set +e
  (cd "$TW_WORK" && "$@" "$TW_BIN" render two.csv "$out" >"$TW_TMP/out" 2>"$TW_TMP/err")
  TW_RC=$?
  set -e
  expect_eq "$TW_RC" 1 "$what: exit status"
  expect_eq "$(cat "$TW_TMP/err")" "tilewright: cannot write $out: $reason" "$what: standard error"
  expect_eq "$(cat "$TW_TMP/out")" "" "$what: standard output"
}
render_fails "render to /dev/full" /dev/full "not a regular file (a character device)" env
mkdir -p "$TW_WORK/disk"
if mount -t tmpfs -o size=64k tmpfs "$TW_WORK/disk" 2>/dev/null; then
  trap 'umount -l "$TW_WORK/disk"; cleanup' EXIT
  (cd "$TW_WORK" && "$TW_BIN" render two.csv disk/old.png >/dev/null) || die "render onto the empty disk"
  cp "$TW_WORK/disk/old.png" "$TW_TMP/old.png"
  head -c 1M /dev/zero >"$TW_WORK/disk/filler" 2>/dev/null || true
  render_fails "render onto a full disk" disk/old.png "No space left on device" env
  cmp -s "$TW_WORK/disk/old.png" "$TW_TMP/old.png" || die "the full disk lost the old picture"
  expect_eq "$(ls -A "$TW_WORK/disk" | sort | tr '\n' ' ')" "filler old.png " "files on the full disk"
  umount -l "$TW_WORK/disk"
  trap cleanup EXIT
else
  echo "e2e_safety: no tmpfs can be mounted here; a file size limit stands in for the full disk" >&2
fi
# A file size limit (it holds for root too): the write fails, the old picture stays.
(cd "$TW_WORK" && "$TW_BIN" render two.csv old.png >/dev/null) || die "render"
cp "$TW_WORK/old.png" "$TW_TMP/old.png"
limited() { bash -c 'trap "" XFSZ; ulimit -f 1; exec "$@"' limited "$@"; }
render_fails "render past a file size limit" old.png "File too large" limited
cmp -s "$TW_WORK/old.png" "$TW_TMP/old.png" || die "the size limit lost the old picture"
[ -z "$(find "$TW_WORK" -name '.tilewright-save-*')" ] || die "render left a temporary file"

echo "e2e_safety: ok"
