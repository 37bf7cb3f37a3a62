# Hostile files opened by the built editor under Xvfb. Each bad level file is
# placed as level.csv and loaded with "q", then "s" saves and Tab quits: a
# refused file leaves its message and the fresh board ("s" writes it
# unchanged), an accepted one gives the board the loading rules make of it.
# Each bad config file is placed as src/config.txt before the start. The
# editor must never crash: exit status 0 after Tab every time.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir
files="$TW_TMP/files"
mkdir -p "$files"

fresh_save="1,0,0,0,0[]"
refused_prefix="Unable to load level file level.csv : "

# Deterministic noise: $1 bytes from seed $2, optionally only from the bytes $3.
noise() {
  perl -e 'my ($n, $seed, $set) = @ARGV; srand($seed); my @c = defined $set ? split(//, $set) : map { chr } 0..255;
           print map { $c[int(rand(@c))] } 1..$n' "$@"
}

start_session() {
  start_editor
  send_keys "$@" Tab
  wait_editor
  [ "$TW_RC" -eq 0 ] || die "$case_name: exit status $TW_RC (a signal is 128+N)"
}

# level_case NAME FILE refuse REASON
# level_case NAME FILE load SAVED [STDERR]   (SAVED without its final newline)
# level_case NAME FILE either
# level_case NAME FILE roundtrip   (loads; the saved board, loaded again in a
#                                   new run, saves to the same bytes)
level_case() {
  case_name="level file: $1"
  local file="$2" outcome="$3" want="${4:-}" want_err="${5-}"
  cp "$file" "$TW_WORK/level.csv"
  start_session q s
  local loaded=no
  grep -qx "loaded level" "$TW_TMP/out" && loaded=yes
  grep -qx "Saved level" "$TW_TMP/out" || die "$case_name: \"s\" did not save"
  local saved_file="$TW_WORK/level.csv"
  case "$outcome" in
    refuse)
      expect_eq "$loaded" no "$case_name: loaded"
      expect_eq "$(head -n1 "$TW_TMP/err")" "$refused_prefix$want" "$case_name: the refusal"
      expect_eq "$(cat "$saved_file"; echo x)" "$fresh_save
x" "$case_name: the board saved after the refusal"
      ;;
    load)
      expect_eq "$loaded" yes "$case_name: loaded"
      expect_eq "$(cat "$saved_file"; echo x)" "$want
x" "$case_name: the board saved after the load"
      if [ -n "${5+set}" ]; then expect_eq "$(cat "$TW_TMP/err")" "$want_err" "$case_name: standard error"; fi
      ;;
    roundtrip)
      expect_eq "$loaded" yes "$case_name: loaded"
      cp "$saved_file" "$TW_TMP/first.csv"
      start_session q s
      grep -qx "loaded level" "$TW_TMP/out" || die "$case_name: the saved board was refused: $(cat "$TW_TMP/err")"
      cmp -s "$TW_TMP/first.csv" "$saved_file" || die "$case_name: save, load, save differs"
      ;;
    either)
      if [ "$loaded" = no ]; then
        grep -q "^$refused_prefix" "$TW_TMP/err" || die "$case_name: neither loaded nor refused with the message"
        expect_eq "$(cat "$saved_file"; echo x)" "$fresh_save
x" "$case_name: the board saved after the refusal"
      else
        head -c 10 "$saved_file" | grep -q "^1," || die "$case_name: the saved board does not start with line 1"
      fi
      ;;
  esac
  echo "  $case_name: $([ $loaded = yes ] && echo loaded || echo refused)"
}

# config_case NAME FILE [STDERR]
config_case() {
  case_name="config file: $1"
  cp "$2" "$TW_WORK/src/config.txt"
  start_session s
  grep -qx "    Loading src/config.txt..." "$TW_TMP/out" || die "$case_name: the catalogue was not read"
  grep -qx "Saved level" "$TW_TMP/out" || die "$case_name: the editor did not take keys"
  if [ -n "${3+set}" ]; then expect_eq "$(cat "$TW_TMP/err")" "$3" "$case_name: standard error"; fi
  echo "  $case_name: ok"
}

f() { printf "$2" >"$files/$1"; echo "$files/$1"; }

# --- level files ------------------------------------------------------------
level_case "empty" "$(f empty '')" refuse "it holds no complete line (every line ends with a newline)"
level_case "one line without its newline" "$(f nonl '1,0,0,0,0[]')" refuse \
  "it holds no complete line (every line ends with a newline)"
# A directory where the file should be: neither loaded nor replaced.
case_name="level file: a directory"
rm -f "$TW_WORK/level.csv"
mkdir "$TW_WORK/level.csv"
start_session q s
expect_eq "$(cat "$TW_TMP/err")" "${refused_prefix}Is a directory
Unable to save level file level.csv : Is a directory" "$case_name: standard error"
expect_eq "$(cd "$TW_WORK" && ls -A level.csv; ls | grep -c '^level\.csv\.tmp' || true)" "0" \
  "$case_name: what is left in the directory"
rmdir "$TW_WORK/level.csv"
echo "  $case_name: refused"
level_case "truncated inside a line" "$(f trunc1 '1,0,0,0,0[2,3,]\n2,1,100,0,1[3,]\n3,2,-1')" refuse \
  "line 1 : successor 3 names no line (the file has 2 lines)"
level_case "truncated after a line" "$(f trunc2 '1,0,0,0,0[]\n2,1,1')" load "1,0,0,0,0[]" \
  "level.csv:2: an incomplete last line (no newline at its end) is ignored"
level_case "successor past the end" "$(f range '1,0,0,0,0[2,]\n2,1,100,0,1[5,]\n')" refuse \
  "line 2 : successor 5 names no line (the file has 2 lines)"
level_case "coordinate past 32 bits" "$(f big1 '1,0,4294967296,0,0[]\n')" refuse "line 1 : a number does not fit in 32 bits"
level_case "successor past 32 bits" "$(f big2 '1,0,0,0,0[99999999999999999999,]\n')" refuse \
  "line 1 : a number does not fit in 32 bits"
level_case "negative past 32 bits" "$(f big3 '1,0,0,0,0[]\n2,1,-2147483649,0,0[]\n')" refuse \
  "line 2 : a number does not fit in 32 bits"
level_case "the 32-bit ends" "$(f ends '1,0,2147483647,-2147483648,0[2,]\n2,-2147483648,-2147483648,2147483647,1[1,]\n')" \
  load "1,0,2147483647,-2147483648,0[2,]
2,-2147483648,-2147483648,2147483647,1[1,]" ""
level_case "0xFF after two lines" "$(f ff1 '1,0,0,0,0[2,]\n2,1,100,0,1[]\n\3773,2,0,0,0[]\n')" load "1,0,0,0,0[2,]
2,1,100,0,1[]" "level.csv:3: a byte 0xFF ends the level here: the rest of the file is ignored"
level_case "0xFF in the first line" "$(f ff2 '1,0,0,0,0[\377]\n2,1,0,0,0[]\n')" refuse \
  "it holds no complete line (every line ends with a newline)"
level_case "swallowed lines" "$(f swallow '1,0,0,0,0[3\n2,0,0,0,0[]\n3,1,100,0,1[]\n4,2,0,100,0[1,]\n')" \
  load "1,0,0,0,0[2,3,]
2,2,0,100,0[1,]
3,1,100,0,1[]" "level.csv:1: not in the saved form at column 12 (',' expected, the end of the line found); \
read as 1,0,0,0,0[3,2,]; line 2 taken into it
level.csv:4: no text is left for cell 4 (earlier lines took it in): read as 0,0,0,0,0[]"
level_case "self links and a crowded cell" "$(f crowd '1,0,0,0,0[1,2,2,2,2,2,]\n2,12,100,0,1[2,]\n')" \
  load "1,0,0,0,0[1,2,2,2,]
2,12,100,0,1[2,]" "level.csv:1: successors 2, 2 dropped: the cell has four already
Unable to link cell : parent is at full capacity.
Unable to link cell : parent is at full capacity.
Unable to link cell : child is at full capacity.
Unable to link cell : child is at full capacity."
level_case "types and flags out of range" "$(f types '1,-5,0,0,0[2,]\n2,2147483647,-100,-200,7[]\n')" \
  load "1,-5,0,0,0[2,]
2,2147483647,-100,-200,1[]" \
  "level.csv:2: not in the saved form at column 24 (a star flag 0 or 1 expected, '7' found); \
read as 2,2147483647,-100,-200,1[]"
level_case "lines out of order" "$(f order '1,0,0,0,0[3,]\n2,1,100,0,1[1,]\n3,2,0,100,0[2,]\n')" \
  load "1,0,0,0,0[2,]
2,2,0,100,0[3,]
3,1,100,0,1[1,]" ""
level_case "CRLF line ends" "$(f crlf '1,0,0,0,0[2,]\r\n2,1,100,0,1[]\r\n')" load "1,0,0,0,0[2,]
2,1,100,0,1[]" "level.csv:1: not in the saved form at column 14 (a newline right after ']' expected, \
a carriage return found); read as 1,0,0,0,0[2,]
level.csv:2: not in the saved form at column 14 (a newline right after ']' expected, \
a carriage return found); read as 2,1,100,0,1[]"

# A megabyte-long number, and a megabyte of successors on one line.
{ printf '1,0,0,0,0['; head -c 1048576 /dev/zero | tr '\0' '7'; printf ',]\n'; } >"$files/mega_number"
level_case "a megabyte-long number" "$files/mega_number" refuse "line 1 : a number does not fit in 32 bits"
{ printf '1,0,0,0,0['; awk 'BEGIN { for (i = 0; i < 524288; i++) printf "2," }'; printf ']\n2,1,100,0,1[]\n'; } >"$files/mega_list"
level_case "a megabyte of successors" "$files/mega_list" load "1,0,0,0,0[2,2,2,2,]
2,1,100,0,1[]"
{ printf '1,0,0,0,0[]'; head -c 1048576 /dev/zero | tr '\0' 'x'; printf '\n'; } >"$files/mega_tail"
level_case "a megabyte of junk after a line" "$files/mega_tail" load "1,0,0,0,0[]" \
  "level.csv:1: not in the saved form at column 12 (a newline right after ']' expected, 'x' found); \
read as 1,0,0,0,0[]"

# A chain of 2000 cells written the way the editor writes it loads and saves
# back byte for byte.
awk 'BEGIN { for (i = 1; i <= 2000; i++) printf "%d,%d,%d,0,%d[%s]\n", i, i % 11, 100 * (i - 1), (i % 11) == 1, (i < 2000 ? (i + 1) "," : "") }' \
  >"$files/chain"
level_case "a chain of 2000 cells" "$files/chain" load "$(cat "$files/chain")" ""

noise 4096 7 >"$files/noise1"
level_case "random bytes" "$files/noise1" either
noise 4096 8 '0123456789,,,[[]]--\n\n\n' >"$files/noise2"
level_case "random digits, commas, brackets and newlines" "$files/noise2" either
# Well-formed lines with random types, coordinates and up to six successors
# anywhere in the file (self links, crowded cells, cycles, orphans).
awk 'BEGIN { srand(12); n = 300; for (i = 1; i <= n; i++) {
               printf "%d,%d,%d,%d,%d[", i, int(rand() * 40) - 15, int(rand() * 2e6) - 1e6, int(rand() * 2e6) - 1e6,
                      int(rand() * 3)
               k = int(rand() * 7); for (j = 0; j < k; j++) printf "%d,", 1 + int(rand() * n)
               printf "]\n" } }' >"$files/random_board"
level_case "a random board" "$files/random_board" roundtrip

# Not regular files: refused at once, never waited on; "s" will not write into them either.
for kind in fifo zero; do
  case_name="level file: $kind"
  rm -rf "$TW_WORK/level.csv"
  if [ $kind = fifo ]; then mkfifo "$TW_WORK/level.csv"; what="a FIFO"; else ln -s /dev/zero "$TW_WORK/level.csv"; what="a character device"; fi
  start_session q s
  expect_eq "$(cat "$TW_TMP/err")" "${refused_prefix}not a regular file ($what)
Unable to save level file level.csv : not a regular file ($what)" "$case_name: standard error"
  rm -f "$TW_WORK/level.csv"
  echo "  $case_name: refused"
done

# --- config files -----------------------------------------------------------
config_case "empty" "$(f c_empty '')" ""
config_case "a well-formed block" "$(f c_ok '{no:3 from:2 to:5 cost:10 n:1 s:0 }\n')" ""
config_case "item number out of range" "$(f c_range '{no:99 from:1 to:2 cost:3 n:1 s:1 }\n{no:-4 cost:1 }\n')" \
  "ERROR : item number 99 out of range in src/config.txt, block ignored"
config_case "numbers past 32 bits" "$(f c_big '{no:99999999999999999999 cost:5 }\n{no:1 cost:99999999999999999999 }\n')" \
  "ERROR : item number 2147483647 out of range in src/config.txt, block ignored"
config_case "0xFF ends the file" "$(f c_ff '{no:1 cost:5 }\n\377{no:77 cost:1 }\n')" ""
config_case "unbalanced braces and colons" "$(f c_braces '}}}{{{{:::1:2:3 {no:5 from:6\n{{ :::: }}$ {no:99 }')" ""
{ printf '{no:2 cost:'; head -c 1048576 /dev/zero | tr '\0' '9'; printf ' }\n* '; head -c 1048576 /dev/zero | tr '\0' '{';
  printf '\n{no:4 cost:1 }\n'; } >"$files/c_mega"
config_case "megabyte-long lines" "$files/c_mega" ""
noise 4096 10 >"$files/c_noise1"
config_case "random bytes" "$files/c_noise1"
noise 4096 11 '{}:*$ 0123456789abc\n' >"$files/c_noise2"
config_case "random config characters" "$files/c_noise2"
# A config file that is no regular file stops the start at once, as a missing one does.
for kind in directory fifo zero; do
  rm -rf "$TW_WORK/src/config.txt"
  case $kind in
    directory) mkdir "$TW_WORK/src/config.txt" ;;
    fifo) mkfifo "$TW_WORK/src/config.txt" ;;
    zero) ln -s /dev/zero "$TW_WORK/src/config.txt" ;;
  esac
  rc=0
  (cd "$TW_WORK" && exec timeout -s KILL 60 "$TW_BIN" >"$TW_TMP/out" 2>"$TW_TMP/err") || rc=$?
  expect_eq "$rc" 1 "config file: $kind: exit status"
  expect_eq "$(cat "$TW_TMP/err")" "ERROR : unable to load config file src/config.txt" "config file: $kind: standard error"
  echo "  config file: $kind: refused"
done
rm -rf "$TW_WORK/src/config.txt"
echo "e2e_hostile: ok"
