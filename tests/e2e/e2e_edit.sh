# The typical edit with real keystrokes: "p", "3", Space, "1", Space adds an
# EVENT cell east of the focus. The mode effects are checked from the
# console, the board view from a screenshot.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

# The shared lines without the empty line that ends each.
init_lines="${startup_lines%$'\n'}"
done_lines="${shutdown_lines%$'\n'}"

still_running() {
  sleep 0.3
  kill -0 "$TW_PID" 2>/dev/null || die "the editor ended after $1"
}

start_editor
send_keys p
wait_line "now adding..."
send_keys 3 space 1 space
screenshot_until "$TW_TMP/add.png" 900 400 "32,128,32"
expect_eq "$(identify -format %wx%h "$TW_TMP/add.png")" "1200x800" "size of the window's screenshot"
# Adding has ended, so one Tab quits.
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after the add and Tab"
expect_eq "$(cat "$TW_TMP/out"; echo x)" "${init_lines}
now adding...
${done_lines}
x" "standard output of the typical edit"
# Quitting with the added cell unsaved keeps the board in a recovery file.
grep -qx "Unsaved changes kept in $XDG_STATE_HOME/tilewright/level-[0-9]\{8\}-[0-9]\{6\}\(-[0-9]*\)\?\.csv" "$TW_TMP/err" &&
  [ "$(wc -l <"$TW_TMP/err")" -eq 1 ] || die "standard error of the typical edit: $(cat "$TW_TMP/err")"

# Tab cancels a mode or an armed removal before it quits.
start_editor
send_keys l
wait_line "now linking..."
send_keys Tab
still_running "Tab cancelled linking"
send_keys p
wait_line "now adding..."
send_keys Tab
still_running "Tab cancelled adding"
send_keys r Tab
still_running "Tab disarmed the removal"
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after the cancels"
expect_eq "$(cat "$TW_TMP/out"; echo x)" "${init_lines}
now linking...
now adding...
${done_lines}
x" "standard output of the cancels"

[ -f "$TW_WORK/res/digits/digit-1.bmp" ] || die "no glyph bitmaps under res/"

# At zoom 200 the board maps 3 px per unit across and 2 down: the focus
# (start, green) is at (600, 400), the EVENT cell 100 units east at (900, 400).
shot="$TW_TMP/add.png"
expect_eq "$(pixel "$shot" 600 400)" "32,255,32" "the focused start cell"
expect_eq "$(pixel "$shot" 562 400)" "255,255,255" "the focus frame"
expect_eq "$(pixel "$shot" 900 400)" "32,128,32" "the new EVENT cell 300 px right of the focus"
expect_eq "$(pixel "$shot" 700 400)" "255,255,0" "the yellow line between them"
# The slot label "1" is drawn 25x35 at (738, 383), over the line: its box
# holds pixels that are neither the line's yellow nor the black background.
label="$(convert "$shot" -crop 25x35+738+383 +repage -fill black -opaque 'rgb(255,255,0)' -threshold 0 \
  -format '%[fx:int(mean*w*h+0.5)]' info:)"
[ "$label" -ge 20 ] || die "no slot label on the line ($label glyph pixels at (738, 383))"
echo "e2e_edit: ok"
