#!/usr/bin/env bash
# Makes docs/screenshot.png: starts the built editor on a private Xvfb
# display, builds a small board with the keyboard, leaves the type menu of
# adding mode showing and captures the window. Needs the glyph bitmaps
# under res/ (without them every text would be missing from the picture).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" --test
"$root/scripts/build.sh" test >/dev/null
[ -f "$root/res/digits/digit-0.bmp" ] && [ -f "$root/res/letters/letter-a.bmp" ] ||
  { echo "screenshot: no glyph bitmaps under res/" >&2; exit 1; }

source "$root/tests/e2e/lib.sh" "$root/build/tilewright" "$root"
start_xvfb
make_workdir
start_editor

# start -> EVENT east -> RED east; BLUE below the EVENT cell ("north" on
# screen is up: 0 north, 1 east, 2 south, 3 west), linked back to start.
send_keys p 3 space 1 space   # EVENT east of start
send_keys 1                   # focus on it
send_keys p 2 space 1 space   # RED east of it
send_keys p 1 space 2 space   # BLUE below it
send_keys 2                   # focus on the BLUE cell
send_keys l space 0 0 space   # link it to start
send_keys 1 F2                # focus on the EVENT cell, a little further out
send_keys p 8                 # adding: the type menu and a number typed
sleep 0.5

mkdir -p "$root/docs"
screenshot "$root/docs/screenshot.png"
send_keys Tab Tab
wait_editor
echo "screenshot: wrote docs/screenshot.png"
