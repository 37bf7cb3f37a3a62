# `tilewright render` draws, with no window and no display, exactly the
# board view the editor shows: for a few boards, zooms and focuses the PNG
# equals, pixel for pixel, a screenshot of the editor under Xvfb showing the
# same board with no mode active. `--fit` on a 1000 x 1000 grid shows its
# four corner cells.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

# A start cell with four successors (labels 1..4), negative coordinates, a
# cell linked back to the start, every cell type.
printf '%s\n' '1,0,0,0,0[2,3,4,5,]' '2,1,100,0,1[6,]' '3,2,0,100,0[1,]' '4,3,-100,0,0[]' '5,4,0,-100,0[7,]' \
  '6,5,200,0,0[8,]' '7,6,0,-200,0[]' '8,7,300,0,0[9,]' '9,8,300,100,0[10,]' '10,9,300,200,0[11,]' \
  '11,10,200,200,0[]' >"$TW_WORK/board.csv"
printf '%s\n' '1,0,0,0,0[2,]' '2,3,100,-100,0[3,]' '3,5,-300,-600,1[1,]' >"$TW_WORK/tri.csv"

# case NAME LEVEL ZOOM FOCUS KEYS: the editor is opened on LEVEL and given
# KEYS (zoom and focus moves), render is run with the zoom and focus line.
case_() {
  local name="$1" level="$2" zoom="$3" focus="$4" keys="$5"
  (cd "$TW_WORK" && env -u DISPLAY "$TW_BIN" render "$level" "$TW_TMP/$name.png" --zoom "$zoom" --focus "$focus" \
     >"$TW_TMP/render.out" 2>"$TW_TMP/render.err") || die "$name: render failed: $(cat "$TW_TMP/render.err")"
  expect_eq "$(cat "$TW_TMP/render.out")" "$TW_TMP/$name.png: zoom $zoom, focus line $focus" "$name: render's line"
  [ -s "$TW_TMP/render.err" ] && die "$name: render wrote to standard error: $(cat "$TW_TMP/render.err")"
  expect_eq "$(identify -format '%m %wx%h' "$TW_TMP/$name.png")" "PNG 1200x800" "$name: picture"
  # The software renderer, as render uses: an OpenGL one samples scaled
  # glyphs by other rules.
  SDL_RENDER_DRIVER=software start_editor "$level"
  # shellcheck disable=SC2086
  send_keys $keys
  screenshot_equal "$TW_TMP/$name-editor.png" "$TW_TMP/$name.png"
  send_keys Tab
  wait_editor
  expect_eq "$TW_RC" 0 "$name: exit status of the editor"
}

case_ start board.csv 200 1 ""
case_ wide board.csv 400 1 "F2 F2 F2 F2"
case_ moved board.csv 300 2 "1 F2 F2"
case_ close board.csv 100 6 "1 1 F3 F3"
case_ far tri.csv 1250 3 "1 1 $(printf 'F2 %.0s' $(seq 21))"
case_ other tri.csv 650 2 "1 $(printf 'F2 %.0s' $(seq 9))"
# The focus frame at the centre: the pictures are not empty.
expect_eq "$(pixel "$TW_TMP/start.png" 560 360)" "255,255,255" "focus frame in the render"

# --fit: a 1000 x 1000 grid, start at the top left corner, each corner in a
# 5 x 5 block of one colour (so no neighbour can cover the corner's own
# pixels), everything else blue. No display at all.
awk 'BEGIN {
  n = 1000
  for (j = 0; j < n; j++) for (i = 0; i < n; i++) {
    id = j * n + i + 1; t = 1
    if (i >= n - 5 && j < 5) t = 2
    if (i < 5 && j >= n - 5) t = 8
    if (i >= n - 5 && j >= n - 5) t = 10
    if (id == 1) t = 0
    printf "%d,%d,%d,%d,0[", id, t, i * 100, j * 100
    if (i < n - 1) printf "%d,", id + 1
    if (j < n - 1) printf "%d,", id + n
    printf "]\n"
  }
}' >"$TW_TMP/grid.csv"
(cd "$TW_WORK" && env -u DISPLAY -u SDL_VIDEODRIVER "$TW_BIN" render "$TW_TMP/grid.csv" "$TW_TMP/grid.png" --fit \
   >"$TW_TMP/render.out" 2>"$TW_TMP/render.err") || die "--fit: render failed: $(cat "$TW_TMP/render.err")"
zoom="$(sed -n 's/.*: zoom \([0-9]*\), focus line 1$/\1/p' "$TW_TMP/render.out")"
[ -n "$zoom" ] || die "--fit: no zoom in [$(cat "$TW_TMP/render.out")]"
[ "$zoom" -gt 1250 ] || die "--fit: zoom $zoom cannot hold the grid"

# The view maps board (x, y) to (1200 (x - xmin) / (2 zoom), 800 (y - ymin) / (2 zoom)).
corner() {
  local x="$1" y="$2" hex="$3" sx sy
  sx=$((1200 * (x + zoom) / (2 * zoom)))
  sy=$((800 * (y + zoom) / (2 * zoom)))
  n="$(convert "$TW_TMP/grid.png" -crop "15x15+$((sx - 7))+$((sy - 7))" +repage txt:- | grep -ci "#$hex" || true)"
  [ "$n" -gt 0 ] || { TW_KEEP=1; die "--fit: no #$hex pixel around ($sx, $sy) for the cell at ($x, $y)"; }
}
corner 0 0 20FF20
corner 99900 0 FF2020
corner 0 99900 FFFF20
corner 99900 99900 DCDCDC
# Every corner square whole inside the picture.
for p in "1199 799" "0 0"; do
  expect_eq "$(pixel "$TW_TMP/grid.png" $p)" "0,0,0" "--fit: background at ($p)"
done
echo "e2e_render: ok"
