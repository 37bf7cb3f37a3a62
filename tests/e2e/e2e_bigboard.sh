# A million-cell chain in the real editor on the usual 8 MB stack: "q" loads
# it, frames draw it, "s" saves it back byte for byte, Tab quits with 0.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

awk 'BEGIN {
  n = 1000000
  for (i = 1; i <= n; i++) {
    t = (i == 1) ? 0 : i % 11
    printf "%d,%d,%d,%d,%d[", i, t, (i - 1) * 100, -(i % 7) * 100, (t == 1)
    if (i < n) printf "%d,", i + 1
    printf "]\n"
  }
}' >"$TW_WORK/level.csv"
cp "$TW_WORK/level.csv" "$TW_TMP/chain.csv"

# Waits (up to 60 s) for a line on the editor's standard output.
wait_for_line() {
  for _ in $(seq 600); do
    grep -qx "$1" "$TW_TMP/out" && return 0
    kill -0 "$TW_PID" 2>/dev/null || die "the editor ended while waiting for \"$1\""
    sleep 0.1
  done
  die "no \"$1\" on standard output"
}

ulimit -s 8192
start_editor
send_keys q
wait_for_line "loaded level"
sleep 0.5  # frames of the whole chain
send_keys s
wait_for_line "Saved level"
send_keys Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status"
cmp -s "$TW_WORK/level.csv" "$TW_TMP/chain.csv" || die "the saved chain differs from the loaded one"
[ -s "$TW_TMP/err" ] && grep -v '^note : ' "$TW_TMP/err" >&2 && die "unexpected standard error"
echo "e2e_bigboard: ok"
