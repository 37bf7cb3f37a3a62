# `cmake --install` into a scratch prefix puts the program, its data, the
# desktop entry and the icon in place; the installed editor runs from an
# unrelated directory, also after the whole prefix has been moved.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir
build="$(dirname "$TW_BIN")"
prefix="$TW_TMP/prefix"

cmake --install "$build" --prefix "$prefix" >"$TW_TMP/install.log" || die "cmake --install failed: $(cat "$TW_TMP/install.log")"
for f in bin/tilewright share/tilewright/src/config.txt share/applications/tilewright.desktop \
         share/icons/hicolor/64x64/apps/tilewright.png; do
  [ -f "$prefix/$f" ] || die "not installed: $f"
done
for c in 0 1 2 3 4 5 6 7 8 9; do
  cmp -s "$prefix/share/tilewright/res/digits/digit-$c.bmp" "$TW_ROOT/res/digits/digit-$c.bmp" || die "digit $c"
done
for c in {a..z}; do
  cmp -s "$prefix/share/tilewright/res/letters/letter-$c.bmp" "$TW_ROOT/res/letters/letter-$c.bmp" || die "letter $c"
done
[ -x "$prefix/bin/tilewright" ] || die "the installed program is not executable"
expect_eq "$(identify -format '%m %wx%h' "$prefix/share/icons/hicolor/64x64/apps/tilewright.png")" "PNG 64x64" "icon"
grep -qx 'Exec=tilewright --panel --quiet %f' "$prefix/share/applications/tilewright.desktop" || die "desktop entry: Exec"
grep -qx 'Icon=tilewright' "$prefix/share/applications/tilewright.desktop" || die "desktop entry: Icon"

# Its help names the data directory it found.
"$prefix/bin/tilewright" --help | grep -qzF "read from the working directory,
or else from $prefix/share/tilewright/" || die "the installed help does not name $prefix/share/tilewright/"
check_installed_run "$prefix/bin/tilewright" "$prefix/share/tilewright/"

# Relocated: the data is found from the program's own location.
mv "$prefix" "$TW_TMP/moved"
check_installed_run "$TW_TMP/moved/bin/tilewright" "$TW_TMP/moved/share/tilewright/"
echo "e2e_install: ok"
