# The board view in the real editor under Xvfb: a screenshot of the fresh
# board shows the start cell at the window's centre, then Tab quits.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

start_editor
shot="$TW_TMP/fresh.png"
screenshot_until "$shot" 600 400 "32,255,32"
[ -n "${TW_SHOT:-}" ] && cp "$shot" "$TW_SHOT"
expect_eq "$(identify -format '%wx%h' "$shot")" "1200x800" "screenshot size"

# 82x82 white frame at (559, 359) under the 62x62 green square at (569, 369).
for p in "559 359" "640 440" "565 365" "600 362" "637 400"; do
  expect_eq "$(pixel "$shot" $p)" "255,255,255" "frame pixel ($p)"
done
for p in "600 400" "569 369" "630 430" "570 429"; do
  expect_eq "$(pixel "$shot" $p)" "32,255,32" "square pixel ($p)"
done
for p in "555 355" "558 400" "641 441" "600 358" "10 10" "1199 799"; do
  expect_eq "$(pixel "$shot" $p)" "0,0,0" "background pixel ($p)"
done

send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status after Tab"
[ -s "$TW_TMP/err" ] && grep -v '^note : ' "$TW_TMP/err" >&2 && die "unexpected standard error"
echo "e2e_view: ok"
