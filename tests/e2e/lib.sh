# Shared helpers for the end-to-end tests: a private Xvfb display, a scratch
# working directory laid out like the repo root, and the editor under xdotool.
# Sourced by each test with: source lib.sh BINARY REPO_ROOT
set -euo pipefail

TW_BIN="$1"
TW_ROOT="$2"

die() { echo "FAIL: $*" >&2; exit 1; }

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || die "$tool is not installed (scripts/deps.sh installs it)"
done

TW_TMP="$(mktemp -d "${TMPDIR:-/tmp}/tw-e2e.XXXXXX")"
# Boards kept at exit go here, never into the home of whoever runs the tests.
export XDG_STATE_HOME="$TW_TMP/state"
# Settings (the panel remembered) likewise: a plain start stays plain.
export XDG_CONFIG_HOME="$TW_TMP/config"
TW_XVFB_PID=""
TW_PID=""

# A failed test keeps its scratch directory (screenshots, output, level
# files) for a look afterwards; so does every test with TW_KEEP set.
cleanup() {
  local rc=$?
  [ -n "$TW_PID" ] && kill "$TW_PID" 2>/dev/null || true
  [ -n "$TW_XVFB_PID" ] && kill "$TW_XVFB_PID" 2>/dev/null || true
  if [ "$rc" -ne 0 ]; then
    echo "the test failed; its scratch directory is kept: $TW_TMP" >&2
  elif [ -n "${TW_KEEP:-}" ]; then
    echo "kept $TW_TMP" >&2
  else
    rm -rf "$TW_TMP"
  fi
}
trap cleanup EXIT

# A display of our own, so tests run side by side.
start_xvfb() {
  local fdfile="$TW_TMP/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" 2>"$TW_TMP/xvfb.log" &
  TW_XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.05
  done
  [ -s "$fdfile" ] || die "Xvfb did not start: $(cat "$TW_TMP/xvfb.log")"
  export DISPLAY=":$(head -n1 "$fdfile")"
}

# A working directory like the repo root: src/config.txt and res/.
make_workdir() {
  TW_WORK="$TW_TMP/work"
  mkdir -p "$TW_WORK/src"
  cp "$TW_ROOT/src/config.txt" "$TW_WORK/src/"
  if [ -d "$TW_ROOT/res" ]; then cp -r "$TW_ROOT/res" "$TW_WORK/"; fi
}

# Starts the editor in $TW_WORK; output goes to $TW_TMP/out (or $TW_STDOUT)
# and $TW_TMP/err. Arguments go to the editor.
start_editor() {
  start_editor_in "$TW_WORK" "$TW_BIN" "$@"
}

# The same for binary $2 started in directory $1, with the rest as arguments.
start_editor_in() {
  local dir="$1" bin="$2"
  shift 2
  (cd "$dir" && exec "$bin" "$@" >"${TW_STDOUT:-$TW_TMP/out}" 2>"$TW_TMP/err") &
  TW_PID=$!
  TW_WIN="$(timeout 20 xdotool search --sync --name '^Game$' | head -n1)" || die "no window titled Game appeared"
  xdotool windowfocus --sync "$TW_WIN" 2>/dev/null || xdotool windowfocus "$TW_WIN"
  sleep 0.3
}

# Sends keys to the focused editor, one at a time with a frame between them.
send_keys() {
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.08
  done
}

# Waits until the editor's standard output holds the line $1 at least $2
# times (default 1), at most about $3 seconds (default 10).
wait_line() {
  local want="${2:-1}"
  for _ in $(seq $((${3:-10} * 20))); do
    [ "$(grep -cxF -- "$1" "$TW_TMP/out" || true)" -ge "$want" ] && return 0
    sleep 0.05
  done
  die "standard output never showed \"$1\" (x$want): $(cat "$TW_TMP/out")"
}

# Waits for the editor to exit, at most $1 seconds (default 10); sets TW_RC.
wait_editor() {
  local pid="$TW_PID"
  for _ in $(seq $((${1:-10} * 20))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && die "the editor did not exit"
  set +e
  wait "$pid"
  TW_RC=$?
  set -e
  TW_PID=""
}

# Screenshot of the editor's window as a PNG.
screenshot() {
  import -window "$TW_WIN" "$1"
}

# Screenshots into $1 until pixel ($2, $3) reads "$4" (a loaded machine may
# take a while to draw the frame), at most about ten seconds.
screenshot_until() {
  for _ in $(seq 40); do
    screenshot "$1"
    [ "$(pixel "$1" "$2" "$3")" == "$4" ] && return 0
    sleep 0.25
  done
}

# Prints pixel (x, y) of a PNG as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# The start-up and shutdown lines around a session's own output, each with
# the empty line that ends it.
startup_lines="Initializing board...
Initializing players...
Initializing items...
    Loading src/config.txt...
Initializing digits...
Initialization complete!

"
shutdown_lines="Destroying everything...
Destruction complete!...

"

expect_eq() {
  [ "$1" == "$2" ] || die "$3: expected [$2], got [$1]"
}

# Number of pixels in which two images differ (0 when equal; a large number
# when their sizes differ).
image_diff() {
  local n
  n="$(compare -metric AE "$1" "$2" null: 2>&1)" || true
  [[ "$n" =~ ^[0-9]+$ ]] && echo "$n" || echo 999999999
}

# Screenshots into $1 until it equals image $2 (the frame may take a while),
# at most about ten seconds; then fails naming both images, which are kept.
screenshot_equal() {
  for _ in $(seq 40); do
    screenshot "$1"
    [ "$(image_diff "$1" "$2")" == 0 ] && return 0
    sleep 0.25
  done
  TW_KEEP=1
  die "screenshot $1 differs from $2 in $(image_diff "$1" "$2") pixels"
}

# An installed copy of the editor ($1), started under Xvfb from a directory
# that holds no data: it finds its catalogue and glyphs beside itself
# (data directory $2), draws the adding overlay exactly as the editor built
# in the repo does from the repo's data, saves into the directory it was
# started in, and quits with 0. Needs start_xvfb and make_workdir first.
check_installed_run() {
  local bin="$1" data="$2" away="$TW_TMP/away.$RANDOM"
  mkdir -p "$away"
  if [ ! -s "$TW_TMP/reference.png" ]; then
    start_editor
    send_keys p 4 2
    sleep 0.3
    screenshot "$TW_TMP/reference.png"
    send_keys Tab Tab
    wait_editor
  fi
  start_editor_in "$away" "$bin"
  send_keys p 4 2
  screenshot_equal "$TW_TMP/installed.png" "$TW_TMP/reference.png"
  send_keys Tab s Tab
  wait_editor
  expect_eq "$TW_RC" 0 "exit status of the installed editor"
  expect_eq "$(head -n 6 "$TW_TMP/out")" "Initializing board...
Initializing players...
Initializing items...
    Loading ${data}src/config.txt...
Initializing digits...
Initialization complete!" "start-up lines of the installed editor"
  expect_eq "$(cat "$away/level.csv")" "1,0,0,0,0[]" "level.csv saved where the installed editor was started"
  [ -s "$TW_TMP/err" ] && grep -v '^note : ' "$TW_TMP/err" >&2 && die "unexpected standard error"
  return 0
}
