# The mouse and the information panel in the real editor under Xvfb: clicks
# on overlapping squares, in linking mode and with a removal armed, each
# save compared byte for byte with the same edit made by keys, and so are
# the drags (left moves, right links, Shift+right unlinks); the wheel
# against F3 and F2; a resized window, letterboxed, where clicks still land
# on the right cell; F4 and --panel, remembered between runs; a refused
# save on the panel; `render --panel`.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

# start (0, 0) -> B (20, 0) -> C (25, 10): at zoom 200, seen from start, B's
# square is 629..690 x 369..430 and C's 644..705 x 389..450; the walk draws
# C first, so B is on top where they overlap. Seen from C, start's square
# is centred on (525, 380).
printf '%s\n' '1,0,0,0,0[2,]' '2,1,20,0,0[3,]' '3,2,25,10,0[]' >"$TW_TMP/over.csv"

window_size() { xdotool getwindowgeometry "$TW_WIN" | sed -n 's/^ *Geometry: //p'; }

# drag KIND:X1,Y1,X2,Y2: a drag from (X1, Y1) to (X2, Y2) in window pixels
# by way of their midpoint, a frame at each step; KIND drag (left
# button), rdrag (right), srdrag (right, Shift held).
drag() {
  local kind="${1%%:*}" x1 y1 x2 y2 btn=1
  IFS=, read -r x1 y1 x2 y2 <<<"${1#*:}"
  [ "$kind" != drag ] && btn=3
  [ "$kind" == srdrag ] && xdotool keydown shift && sleep 0.15
  xdotool mousemove --window "$TW_WIN" "$x1" "$y1" mousedown "$btn"
  sleep 0.15
  xdotool mousemove --window "$TW_WIN" $(((x1 + x2) / 2)) $(((y1 + y2) / 2))
  sleep 0.15
  xdotool mousemove --window "$TW_WIN" "$x2" "$y2"
  sleep 0.15
  xdotool mouseup "$btn"
  [ "$kind" == srdrag ] && sleep 0.15 && xdotool keyup shift
  return 0
}

# run NAME ACTION...: the editor opened on a copy of over.csv as NAME.csv;
# an action is a key name, "click:X,Y" (window pixels) or "wheel:4"/"wheel:5";
# a frame passes between actions. Ends with "s" and Tab.
run() {
  local name="$1"
  shift
  cp "$TW_TMP/over.csv" "$TW_WORK/$name.csv"
  start_editor "$name.csv"
  for a in "$@"; do
    case "$a" in
      click:*) IFS=, read -r x y <<<"${a#click:}"; xdotool mousemove --window "$TW_WIN" "$x" "$y" click 1 ;;
      drag:* | rdrag:* | srdrag:*) drag "$a" ;;
      wheel:*) xdotool click "${a#wheel:}" ;;
      *) xdotool key "$a" ;;
    esac
    sleep 0.15
  done
  send_keys s
  wait_line "Saved level"
  send_keys Tab
  wait_editor
  expect_eq "$TW_RC" 0 "$name: exit status"
  [ -s "$TW_TMP/err" ] && grep -v '^note : ' "$TW_TMP/err" >&2 && die "$name: unexpected standard error"
  return 0
}

# same NAME "MOUSE ACTIONS" "KEYS": both sessions' saves are equal, and differ
# from the board they started from.
same() {
  local name="$1"
  # shellcheck disable=SC2086
  run "$name-mouse" $2
  # shellcheck disable=SC2086
  run "$name-keys" $3
  cmp "$TW_WORK/$name-mouse.csv" "$TW_WORK/$name-keys.csv" ||
    die "$name: the save after the clicks differs from the one after the keys"
  cmp -s "$TW_WORK/$name-mouse.csv" "$TW_TMP/over.csv" && die "$name: the edit changed nothing"
  return 0
}

same overlap-b "click:680,420 e" "1 e"
same overlap-c "click:700,445 e e" "1 1 e e"
# Start's focus frame is drawn over B's square: a click there is on start.
same frame "click:635,400 e" "e"
same link "l click:700,445 click:510,380" "l 1 1 space 0 0 space"
same remove-again "r click:680,420 r r" "r 1 r r"
same remove-nothing "1 r click:20,20 r" "1 r r"
same click-nothing "click:20,20 click:1190,790 e" "e"
# Gestures: a right drag links (C to start), Shift unlinks (B from C), a
# left drag moves start 300 pixels right and 200 up: 100 units each way.
same right-drag "rdrag:700,445,635,400" "l 1 1 space 0 0 space"
same shift-right-drag "srdrag:680,420,700,445" "u 1 space 1 space"
same left-drag "drag:600,400,900,200" "Right Up"
same right-drag-nothing "rdrag:635,400,600,600 rdrag:20,20,680,420 e" "e"

# The wheel zooms as F3 (button 4) and F2 (button 5), within 50..1250.
start_editor "$TW_WORK/overlap-b-keys.csv"
expect_eq "$(window_size)" "1200x800" "a first start's window"
send_keys F3 F3 F2
# At zoom 150 start's white frame begins at x = 549, at 200 at 559.
screenshot_until "$TW_TMP/zoom-keys.png" 552 400 "255,255,255"
expect_eq "$(pixel "$TW_TMP/zoom-keys.png" 552 400)" "255,255,255" "the frame at zoom 150"
send_keys F2 F2 F2 F2
xdotool mousemove --window "$TW_WIN" 600 400
for b in 4 4 4 4 4 4 4 5 5; do xdotool click "$b"; sleep 0.08; done
screenshot_equal "$TW_TMP/zoom-wheel.png" "$TW_TMP/zoom-keys.png"
send_keys Tab
wait_editor

# A resized window: the picture keeps its shape, scaled to 900 x 600 and
# centred (bars 100 high above and below); a click still lands on B.
cp "$TW_TMP/over.csv" "$TW_WORK/resized.csv"
start_editor resized.csv
xdotool windowsize "$TW_WIN" 900 800
for _ in $(seq 200); do [ "$(window_size)" == "900x800" ] && break; sleep 0.05; done
expect_eq "$(window_size)" "900x800" "the resized window"
sleep 0.3
screenshot_until "$TW_TMP/resized.png" 450 400 "32,255,32"
expect_eq "$(pixel "$TW_TMP/resized.png" 450 400)" "32,255,32" "the focus at the scaled picture's centre"
expect_eq "$(pixel "$TW_TMP/resized.png" 450 50)" "0,0,0" "the bar above the picture"
# The focus frame: logical 559..640 wide, so 419..480 scaled; the square inside.
expect_eq "$(pixel "$TW_TMP/resized.png" 421 400)" "255,255,255" "the scaled focus frame"
expect_eq "$(pixel "$TW_TMP/resized.png" 510 415)" "32,32,255" "B on top, scaled"
expect_eq "$(pixel "$TW_TMP/resized.png" 525 433)" "255,32,32" "C, scaled"
xdotool mousemove --window "$TW_WIN" 510 415 click 1
sleep 0.15
send_keys e s
wait_line "Saved level"
send_keys Tab
wait_editor
cmp "$TW_WORK/resized.csv" "$TW_WORK/overlap-b-keys.csv" || die "the click in the resized window missed B"

# F4 turns the panel on: the picture grows by the strip and the window with
# it; the choice is remembered, --panel turns it on without remembering.
cp "$TW_TMP/over.csv" "$TW_WORK/level.csv"
start_editor
screenshot_until "$TW_TMP/plain.png" 600 400 "32,255,32"
send_keys F4
for _ in $(seq 200); do [ "$(window_size)" == "1200x920" ] && break; sleep 0.05; done
expect_eq "$(window_size)" "1200x920" "the window with the panel"
expect_eq "$(cat "$XDG_CONFIG_HOME/tilewright/settings")" "panel=on" "the remembered setting"
for _ in $(seq 40); do
  screenshot "$TW_TMP/with-panel.png"
  convert "$TW_TMP/with-panel.png" -crop 1200x800+0+0 +repage "$TW_TMP/with-panel-board.png"
  [ "$(image_diff "$TW_TMP/with-panel-board.png" "$TW_TMP/plain.png")" == 0 ] && break
  sleep 0.25
done
expect_eq "$(image_diff "$TW_TMP/with-panel-board.png" "$TW_TMP/plain.png")" 0 "the board above the panel"
send_keys Tab
wait_editor
start_editor
expect_eq "$(window_size)" "1200x920" "the panel remembered at the next start"
send_keys F4
for _ in $(seq 200); do [ "$(window_size)" == "1200x800" ] && break; sleep 0.05; done
expect_eq "$(window_size)" "1200x800" "the window without the panel"
send_keys Tab
wait_editor
expect_eq "$(cat "$XDG_CONFIG_HOME/tilewright/settings")" "panel=off" "the remembered setting"
start_editor --panel
expect_eq "$(window_size)" "1200x920" "--panel"
send_keys Tab
wait_editor
expect_eq "$(cat "$XDG_CONFIG_HOME/tilewright/settings")" "panel=off" "--panel is not remembered"

# A refused save on the panel, in the error colour, until the next key.
start_editor --panel missing/level.csv
send_keys p 3 space 1 space 1
xdotool mousemove --window "$TW_WIN" 900 400
sleep 0.2
send_keys s
for _ in $(seq 40); do grep -q 'Unable to save level file' "$TW_TMP/err" && break; sleep 0.05; done
# colour_pixels FILE COLOUR CROP: how many pixels of COLOUR lie in CROP of FILE.
colour_pixels() {
  convert "$1" -crop "$3" +repage -fill black +opaque "$2" \
    -fill white -opaque "$2" -format '%[fx:int(mean*w*h)]' info:
}
red_pixels() { colour_pixels "$1" 'rgb(255,80,70)' 1200x120+0+800; }
gold_pixels() { colour_pixels "$1" 'rgb(255,200,0)' 1200x800+0+0; }
for _ in $(seq 40); do
  screenshot "$TW_TMP/refused.png"
  red="$(red_pixels "$TW_TMP/refused.png")"
  [ "$red" -gt 100 ] && break
  sleep 0.25
done
[ "$red" -gt 100 ] || die "the refused save is not on the panel in the error colour ($red pixels)"
expect_eq "$(grep -v '^note : ' "$TW_TMP/err")" "Unable to save level file missing/level.csv : No such file or directory" \
  "standard error of the refused save"
send_keys Tab
wait_editor

# render --panel: the board as without it, the strip under it.
(cd "$TW_WORK" && env -u DISPLAY "$TW_BIN" render level.csv "$TW_TMP/r.png" >/dev/null &&
  env -u DISPLAY "$TW_BIN" render level.csv "$TW_TMP/rp.png" --panel >/dev/null) || die "render failed"
expect_eq "$(identify -format '%wx%h' "$TW_TMP/rp.png")" "1200x920" "render --panel's picture"
convert "$TW_TMP/rp.png" -crop 1200x800+0+0 +repage "$TW_TMP/rp-board.png"
expect_eq "$(image_diff "$TW_TMP/rp-board.png" "$TW_TMP/r.png")" 0 "render --panel's board"
expect_eq "$(pixel "$TW_TMP/rp.png" 1100 910)" "24,26,34" "the panel's strip"
expect_eq "$(red_pixels "$TW_TMP/rp.png")" 0 "red on the panel of a clean load"
# The loader's warnings are the panel's messages.
printf '1,0,0,0,2[]\n' >"$TW_WORK/warned.csv"
(cd "$TW_WORK" && env -u DISPLAY "$TW_BIN" render warned.csv "$TW_TMP/warned.png" --panel >/dev/null 2>"$TW_TMP/warned.err") ||
  die "render of warned.csv failed"
grep -q 'warned.csv:1: not in the saved form' "$TW_TMP/warned.err" || die "no warning: $(cat "$TW_TMP/warned.err")"
[ "$(red_pixels "$TW_TMP/warned.png")" -gt 100 ] || die "the loader's warning is not on render's panel"

# Star marks: with the panel on, a cell whose star is allowed carries a gold
# mark, in the editor and in render --panel; without the panel, none.
printf '%s\n' '1,0,0,0,0[2,]' '2,1,100,0,1[]' >"$TW_WORK/starred.csv"
(cd "$TW_WORK" && env -u DISPLAY "$TW_BIN" render starred.csv "$TW_TMP/s.png" >/dev/null &&
  env -u DISPLAY "$TW_BIN" render starred.csv "$TW_TMP/sp.png" --panel >/dev/null) || die "render of starred.csv failed"
expect_eq "$(gold_pixels "$TW_TMP/s.png")" 0 "a star mark without the panel"
[ "$(gold_pixels "$TW_TMP/sp.png")" -gt 100 ] || die "no star mark in render --panel"
start_editor --panel starred.csv
for _ in $(seq 40); do
  screenshot "$TW_TMP/starred.png"
  [ "$(gold_pixels "$TW_TMP/starred.png")" -gt 100 ] && break
  sleep 0.25
done
[ "$(gold_pixels "$TW_TMP/starred.png")" -gt 100 ] || die "no star mark in the editor with the panel"
send_keys F4
for _ in $(seq 40); do
  screenshot "$TW_TMP/unstarred.png"
  [ "$(gold_pixels "$TW_TMP/unstarred.png")" -eq 0 ] && break
  sleep 0.25
done
expect_eq "$(gold_pixels "$TW_TMP/unstarred.png")" 0 "a star mark after F4 took the panel away"
send_keys Tab
wait_editor
echo "e2e_panel: ok"
