# Data files that are no regular files: a glyph image that is a FIFO, a
# directory or a device is refused at once with its warning, start-up goes
# on, and a quit signal right after start-up ends the editor through the
# normal shutdown. (A catalogue that is no regular file: e2e_hostile.)
source "$(dirname "$0")/lib.sh" "$@"
export XDG_CONFIG_HOME="$TW_TMP/config"
start_xvfb
make_workdir

glyph="$TW_WORK/res/digits/digit-3.bmp"
for kind in fifo directory device; do
  rm -rf "$glyph"
  case $kind in
    fifo) mkfifo "$glyph" ;;
    directory) mkdir "$glyph" ;;
    device) ln -s /dev/zero "$glyph" ;;
  esac
  # Bounded: an editor stuck in an open would not even heed SIGTERM.
  (cd "$TW_WORK" && exec timeout -s KILL 60 stdbuf -oL "$TW_BIN" >"$TW_TMP/out" 2>"$TW_TMP/err") &
  TW_PID=$!
  wait_line "Initialization complete!"
  kill -s TERM "$TW_PID"
  wait_editor
  expect_eq "$TW_RC" 143 "glyph image: $kind: exit status after SIGTERM"
  expect_eq "$(cat "$TW_TMP/out"; echo x)" "${startup_lines}${shutdown_lines}x" "glyph image: $kind: standard output"
  expect_eq "$(grep -v '^note : ' "$TW_TMP/err")" \
    "WARNING : unable to load glyph image ./res/digits/digit-3.bmp, its glyph stays blank" \
    "glyph image: $kind: standard error"
  echo "  glyph image: $kind: refused"
done
echo "e2e_datafiles: ok"
