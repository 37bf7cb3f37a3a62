# scripts/run.sh started from another directory, in a copy of the repo: it
# builds and stages the editor there, and the arguments keep meaning what
# they mean where the user typed them: "check my-board.csv" reads the board
# beside the user, and the editor saves a named board there, never into the repo.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
copy="$TW_TMP/repo"
mkdir -p "$copy"
(cd "$TW_ROOT" && git ls-files -z | xargs -0 tar -cf - ) | tar -xf - -C "$copy" ||
  die "cannot copy the repository's files"
away="$TW_TMP/elsewhere"
mkdir -p "$away"
printf '1,0,0,0,0[2,]\n2,1,100,0,1[]\n' >"$away/my-board.csv"

set +e
(cd "$away" && "$copy/scripts/run.sh" check my-board.csv >"$TW_TMP/out" 2>"$TW_TMP/err")
TW_RC=$?
set -e
expect_eq "$TW_RC" 3 "run.sh check: exit status ($(tail -3 "$TW_TMP/err"))"
expect_eq "$(cat "$TW_TMP/out")" "my-board.csv:2: warning: has no successor: a dead end for a player moving forwards" \
  "run.sh check: the board beside the user"

# The editor: data from the stage, the board from and to the user's directory.
start_editor_in "$away" "$copy/scripts/run.sh" my-board.csv
send_keys p 3 space 1 space s Tab
wait_editor
expect_eq "$TW_RC" 0 "run.sh editor: exit status"
expect_eq "$(cat "$away/my-board.csv")" "1,0,0,0,0[2,3,]
2,1,100,0,1[]
3,3,100,0,0[]" "run.sh editor: the board saved beside the user"
[ -e "$copy/my-board.csv" ] && die "run.sh saved the board into the repository"
grep -qF "Loading $copy/build-release/stage/share/tilewright/src/config.txt..." "$TW_TMP/out" ||
  die "run.sh editor: the catalogue does not come from the stage: $(head -5 "$TW_TMP/out")"
echo "e2e_run: ok"
