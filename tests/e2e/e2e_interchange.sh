# `tilewright export` and `import` from the command line: boards saved by
# the real editor, exported to JSON (validated against docs/board.schema.json
# by python3-jsonschema) and to a Tiled map (opened and written again by the
# real `tiled --export-map`, headless), imported back byte for byte; a map
# edited by a script (an object moved) comes back as the moved cell; the
# exit statuses and messages of the commands.
source "$(dirname "$0")/lib.sh" "$@"
make_workdir
cd "$TW_WORK"

# Tiled and the validator are test needs (scripts/deps.sh --test); a machine
# without them gets them here, as scripts/bench-peer.sh does.
missing=()
command -v tiled >/dev/null || missing+=(tiled)
python3 -c "import jsonschema" 2>/dev/null || missing+=(python3-jsonschema)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || die "cannot install ${missing[*]}"
fi
export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME="$TW_TMP/config" XDG_RUNTIME_DIR="$TW_TMP/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

validate() {
  python3 - "$TW_ROOT/docs/board.schema.json" "$@" <<'EOF'
import json, sys
import jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
bad = 0
for name in sys.argv[2:]:
    for error in validator.iter_errors(json.load(open(name))):
        print(f"{name}: {error.json_path}: {error.message}")
        bad += 1
sys.exit(1 if bad else 0)
EOF
}

# Boards as the editor saves them: each file is loaded by the real editor
# and saved with "s" over its copy.
start_xvfb
boards=()
for f in "$TW_ROOT/docs/example.csv" "$TW_ROOT"/tests/fuzz/corpus/level/*.csv; do
  name="$(basename "$f" .csv)"
  cp "$f" "$name.csv"
  set +e
  "$TW_BIN" check "$name.csv" >/dev/null 2>&1
  rc=$?
  set -e
  [ "$rc" != 1 ] || continue
  start_editor "$name.csv"
  send_keys s
  wait_line "Saved level"
  send_keys Tab
  wait_editor
  expect_eq "$TW_RC" 0 "$name: the editor's exit status"
  boards+=("$name")
done
[ ${#boards[@]} -ge 6 ] || die "only ${#boards[@]} boards loaded"

for name in "${boards[@]}"; do
  cp "$name.csv" saved.csv
  set +e
  "$TW_BIN" check saved.csv >/dev/null
  check_rc=$?
  "$TW_BIN" export saved.csv "$name.json" >"$TW_TMP/out" 2>"$TW_TMP/err"
  json_rc=$?
  "$TW_BIN" export saved.csv "$name.tmx" >>"$TW_TMP/out" 2>>"$TW_TMP/err"
  tmx_rc=$?
  set -e
  expect_eq "$json_rc $tmx_rc" "$check_rc $check_rc" "$name: export statuses, as check's"
  expect_eq "$(cat "$TW_TMP/out")" "" "$name: export prints nothing on standard output"
  validate "$name.json" || die "$name.json does not follow the schema"

  tiled --export-map "$name.tmx" "$name-tiled.tmx" 2>"$TW_TMP/tiled.err" || die "tiled refused $name.tmx: $(cat "$TW_TMP/tiled.err")"
  # Counted by occurrence: the export writes an object's properties on its
  # one line, Tiled one a line.
  objects=$(grep -o "<object id=" "$name.tmx" | wc -l)
  expect_eq "$(grep -o "<object id=" "$name-tiled.tmx" | wc -l)" "$objects" "$name: Tiled kept every object"
  expect_eq "$(grep -o 'type="object"' "$name-tiled.tmx" | wc -l)" "$(grep -o 'type="object"' "$name.tmx" | wc -l)" \
    "$name: Tiled kept every reference"

  for from in "$name.json" "$name.tmx" "$name-tiled.tmx"; do
    rm -f back.csv
    set +e
    "$TW_BIN" import "$from" back.csv >"$TW_TMP/out" 2>"$TW_TMP/err"
    rc=$?
    set -e
    [ "$rc" == 0 ] || [ "$rc" == 3 ] || die "import $from: status $rc: $(cat "$TW_TMP/err")"
    cmp -s back.csv saved.csv || die "import $from: not the saved file: $(diff saved.csv back.csv | head -5)"
    expect_eq "$(cat "$TW_TMP/out")" "" "import $from prints nothing on standard output"
  done
done

# The validator is real: a board that breaks the schema fails it.
sed 's/"x":100,/"x":"100",/' example.json >broken.json
cmp -s broken.json example.json && die "the example has no x of 100"
if validate broken.json >/dev/null; then die "the schema let a text coordinate through"; fi

# Moved in Tiled: an object's x and y changed by a script in the map Tiled
# wrote come back as the moved cell (object 2 is the cell on line 2).
cp example.csv saved.csv
line2="$(sed -n 2p saved.csv)"
python3 - example-tiled.tmx moved.tmx <<'EOF'
import sys
import xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
obj = tree.getroot().find("./objectgroup[@name='cells']/object[@id='2']")
obj.set("x", str(float(obj.get("x")) + 300))
obj.set("y", str(float(obj.get("y")) - 200))
tree.write(sys.argv[2], encoding="UTF-8", xml_declaration=True)
EOF
"$TW_BIN" import moved.tmx moved.csv 2>/dev/null || [ $? == 3 ] || die "import of the moved map failed"
IFS=, read -r n t x y rest <<<"$line2"
expect_eq "$(sed -n 2p moved.csv)" "$n,$t,$((x + 300)),$((y - 200)),$rest" "the moved cell"
expect_eq "$(sed 2d moved.csv)" "$(sed 2d saved.csv)" "the other cells"

# Statuses and messages.
run() {
  set +e
  "$TW_BIN" "$@" >"$TW_TMP/out" 2>"$TW_TMP/err"
  rc=$?
  set -e
}
printf '1,0,0,0,0[9,]\n' >refused.csv
run export refused.csv refused.json
expect_eq "$rc" 1 "export of a refused file"
expect_eq "$(cat "$TW_TMP/err")" "refused.csv:1: error: successor 9 names no line (the file has 1 line)" "its message"
[ ! -e refused.json ] || die "a refused export wrote its file"
printf '{"format": "tilewright board", "start": 1,\n"cells": [{"number": 1}]}\n' >missing.json
run import missing.json missing.csv
expect_eq "$rc" 1 "import of a cell with no fields"
expect_eq "$(cat "$TW_TMP/err")" 'missing.json:2: error: cell 1 has no "type"' "its message"
[ ! -e missing.csv ] || die "a refused import wrote its file"
run export example.csv
expect_eq "$rc" 2 "export with one file"
run import example.json out.txt extra
expect_eq "$rc" 2 "import with three files"
run export example.csv example.xml
expect_eq "$rc" 2 "export to an unknown format"
expect_eq "$(cat "$TW_TMP/err")" "tilewright: example.xml: the file to export to must end in .json or .tmx" "its message"
run --help
grep -q "tilewright export FILE OUT.json|OUT.tmx" "$TW_TMP/out" || die "--help does not show export"
grep -q "tilewright import IN.json|IN.tmx OUT.csv" "$TW_TMP/out" || die "--help does not show import"
echo "e2e_interchange: ok"
