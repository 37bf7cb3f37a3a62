# The command line as a user meets it: a table of argument lists with their
# exit status, standard output and standard error. Rows whose arguments open
# the editor run it under Xvfb, type their keys, and end with Tab.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir

# The shared lines without the empty line that ends each.
startup="${startup_lines%$'\n'}"
shutdown="${shutdown_lines%$'\n'}"
datadir="$(realpath -m "$(dirname "$TW_BIN")/../share/tilewright")/"
mkdir -p "$TW_WORK/boards"
printf '1,0,0,0,0[2,]\n2,1,100,0,1[]\n' >"$TW_WORK/boards/two.csv"

# Compares an output with its expectation: text, or "~REGEX" for a first
# line that matches and any lines after it.
expect_output() {
  local got="$1" want="$2" what="$3"
  if [[ "$want" == "~"* ]]; then
    [[ "$(head -n1 <<<"$got")" =~ ${want#\~} ]] || die "$what: first line [$(head -n1 <<<"$got")] does not match [${want#\~}]"
  else
    expect_eq "$got" "$(printf '%s' "$want")" "$what"
  fi
}

# row NAME STATUS STDOUT STDERR KEYS ARGS...: KEYS "-" when no window opens.
row() {
  local name="$1" status="$2" out="$3" err="$4" keys="$5"
  shift 5
  if [ "$keys" == "-" ]; then
    set +e
    (cd "$TW_WORK" && exec timeout 20 "$TW_BIN" "$@" >"$TW_TMP/out" 2>"$TW_TMP/err")
    TW_RC=$?
    set -e
  else
    start_editor "$@"
    # shellcheck disable=SC2086
    send_keys $keys Tab
    wait_editor
  fi
  expect_eq "$TW_RC" "$status" "$name: exit status"
  expect_output "$(cat "$TW_TMP/out")" "$out" "$name: standard output"
  # The software renderer's note depends on the machine, not on the arguments.
  expect_output "$(grep -v '^note : ' "$TW_TMP/err" || true)" "$err" "$name: standard error"
}

row "help" 0 "~^usage: tilewright \[LEVEL_FILE\]$" "" - --help
row "short help" 0 "~^usage: tilewright \[LEVEL_FILE\]$" "" - -h
row "version" 0 "tilewright 1.0.0" "" - --version
row "unknown option" 2 "" "~^tilewright: unknown option '--frobnicate'$" - --frobnicate
row "unknown render option" 2 "" "~^tilewright: unknown option '--big'$" - render boards/two.csv x.png --big
row "two level files" 2 "" "~^tilewright: unexpected argument 'b.csv'" - a.csv b.csv
row "a directory" 2 "" "~^tilewright: boards is a directory, not a level file$" - boards
row "render without a PNG" 2 "" "~^tilewright: render needs a level file and a PNG file to write$" - render boards/two.csv
row "render zoom out of range" 2 "" "~^tilewright: --zoom takes a number from 50 to 1250, not '40'$" - \
  render boards/two.csv x.png --zoom 40
row "render of a missing file" 1 "" "Unable to load level file nope.csv : No such file or directory" - \
  render nope.csv x.png
printf '1,0,0,0,0[2,]\n2,1,100,0,0[7,]\n' >"$TW_WORK/boards/bad.csv"
row "render of a refused file" 1 "" "Unable to load level file boards/bad.csv : line 2 : successor 7 names no line (the file has 2 lines)" - \
  render boards/bad.csv x.png
[ -e "$TW_WORK/x.png" ] && die "render wrote a picture of a refused file"
row "render focus past the end" 2 "" "tilewright: --focus 3: boards/two.csv has 2 lines" - \
  render boards/two.csv x.png --focus 3
row "version with more" 2 "" "~^tilewright: unexpected argument 'extra'$" - --version extra
row "help with more" 2 "" "~^tilewright: unexpected argument 'extra'$" - --help extra
row "check with an option" 2 "" "~^tilewright: unknown option '-x'" - check -x
row "check with an option after a file" 2 "" "~^tilewright: unknown option '--strict'" - check boards/two.csv --strict
row "check --help" 0 "~^usage: tilewright \[LEVEL_FILE\]$" "" - check --help
cp "$TW_WORK/boards/two.csv" "$TW_WORK/-x"
row "check -- a file named -x" 3 "~^-x:2: warning: " "" - check -- -x
for zoom in " 100" "+100" "100 " "0x64" "1e2" "-100"; do
  re="$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$zoom")"
  row "render zoom '$zoom'" 2 "" "~^tilewright: --zoom takes a number from 50 to 1250, not '$re'$" - \
    render boards/two.csv x.png --zoom "$zoom"
done
row "render focus '+1'" 2 "" "~^tilewright: --focus takes a line number from 1, not '\+1'$" - \
  render boards/two.csv x.png --focus +1
[ -e "$TW_WORK/x.png" ] && die "render wrote a picture for a refused zoom"

# The help names the subcommands, where data is looked up, and the keys;
# the usage on an error is the same text. This build is not installed: it
# names no data directory that is not there.
"$TW_BIN" --help >"$TW_TMP/help"
for want in "tilewright check FILE..." "tilewright render FILE OUT.png" "Ctrl+Z " "F1 " "Tab " "  p " "  r r " \
            "Data files: src/config.txt and res/ are read from the working directory
only: this build is not installed (no $datadir)"; do
  grep -qzF -- "$want" "$TW_TMP/help" || die "the help lacks [$want]"
done
[ -e "$datadir" ] && die "test set-up: $datadir exists"
grep -qF "or else from" "$TW_TMP/help" && die "the help of a build that is not installed names a data directory"
{ "$TW_BIN" --frobnicate 2>&1 >/dev/null || true; } | tail -n +3 | cmp -s - "$TW_TMP/help" || die "usage on error differs from --help"

# The editor with a level file that exists: loaded at start-up like "q";
# "s" saves to that path, not to level.csv.
row "existing level file" 0 "${startup}
Loading 2 lines...
0
1
loaded level
saving cell 1
1,0,0,0,0[2,]
saving cell 2
2,1,100,0,1[]
Saved level
${shutdown}" "" "s" boards/two.csv
[ -e "$TW_WORK/level.csv" ] && die "s saved to level.csv instead of the named file"

# Unsaved changes at Tab are kept in a recovery file named for the level file.
start_editor boards/two.csv
send_keys p 1 space 2 space Tab
wait_editor
expect_eq "$TW_RC" 0 "exit status with unsaved changes"
ls "$XDG_STATE_HOME"/tilewright/two-*.csv >/dev/null 2>&1 || die "no recovery file named for boards/two.csv"

# A level file that does not exist yet: an empty board, saved there by "s".
row "new level file" 0 "${startup}
saving cell 1
1,0,0,0,0[]
Saved level
${shutdown}" "" "s" boards/new.csv
expect_eq "$(cat "$TW_WORK/boards/new.csv")" "1,0,0,0,0[]" "the new level file"
[ -e "$TW_WORK/level.csv" ] && die "s saved to level.csv instead of the named file"

# "q" loads the named file again; a name starting with a dash after "--".
cp "$TW_WORK/boards/two.csv" "$TW_WORK/-odd.csv"
row "level file after --" 0 "${startup}
Loading 2 lines...
0
1
loaded level
Loading 2 lines...
0
1
loaded level
${shutdown}" "" "q" -- -odd.csv

# --quiet: a load and a save say one line each (cells, time) instead of
# echoing every line; "q" and "s" say the rest as ever.
start_editor --quiet boards/two.csv
send_keys s q Tab
wait_editor
expect_eq "$TW_RC" 0 "--quiet: exit status"
expect_eq "$(sed -E 's/ in [0-9]+ ms$/ in T ms/' "$TW_TMP/out")" "$(printf '%s' "${startup}
Loaded 2 cells in T ms
loaded level
Saved 2 cells in T ms
Saved level
Loaded 2 cells in T ms
loaded level
${shutdown}")" "--quiet: standard output"
expect_eq "$(cat "$TW_WORK/boards/two.csv")" "$(printf '1,0,0,0,0[2,]\n2,1,100,0,1[]')" "--quiet: the saved file"

# No argument: exactly the plain editor.
row "no argument" 0 "${startup}
${shutdown}" "" ""
echo "e2e_cli: ok"
