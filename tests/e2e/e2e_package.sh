# The Debian package: built with cpack, checked by lintian, its contents and declared
# dependencies checked with dpkg-deb, unpacked into a scratch root with
# dpkg -x, and its editor run from there like an installed one.
source "$(dirname "$0")/lib.sh" "$@"
start_xvfb
make_workdir
build="$(dirname "$TW_BIN")"

(cd "$build" && cpack -G DEB -B "$TW_TMP/pkg" >"$TW_TMP/cpack.log" 2>&1) || die "cpack failed: $(cat "$TW_TMP/cpack.log")"
deb="$(ls "$TW_TMP"/pkg/tilewright_*.deb)"
[ -f "$deb" ] || die "no package in $TW_TMP/pkg"

expect_eq "$(dpkg-deb -f "$deb" Package)" "tilewright" "package name"
depends="$(dpkg-deb -f "$deb" Depends)"
names="$(tr ',' '\n' <<<"$depends" | awk '{print $1}')"
for dep in libsdl2-2.0-0 libsdl2-image-2.0-0 libc6 libstdc++6; do
  grep -qxF "$dep" <<<"$names" || die "Depends lacks $dep: $depends"
done
dpkg-deb -c "$deb" | awk '{print $6}' >"$TW_TMP/contents"
for f in ./usr/bin/tilewright ./usr/share/tilewright/src/config.txt ./usr/share/tilewright/res/digits/digit-0.bmp \
         ./usr/share/tilewright/res/letters/letter-z.bmp ./usr/share/applications/tilewright.desktop \
         ./usr/share/icons/hicolor/64x64/apps/tilewright.png; do
  grep -qx "$f" "$TW_TMP/contents" || die "the package lacks $f"
done
expect_eq "$(grep -c '\.bmp$' "$TW_TMP/contents")" 36 "glyph images in the package"

# Debian's package checker finds no error (copyright, changelog, description, ...).
command -v lintian >/dev/null || die "lintian is not installed (scripts/deps.sh --test installs it)"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$TW_TMP/lintian.log" 2>&1 ||
  die "lintian finds errors in the package: $(grep '^E: ' "$TW_TMP/lintian.log" || cat "$TW_TMP/lintian.log")"
for f in ./usr/share/doc/tilewright/copyright ./usr/share/doc/tilewright/changelog.gz \
         ./usr/share/man/man1/tilewright.1.gz; do
  grep -qx "$f" "$TW_TMP/contents" || die "the package lacks $f"
done

# apt resolves the declared dependencies against this system's archive.
if command -v apt-get >/dev/null; then
  apt-get install -s --no-install-recommends "$deb" >"$TW_TMP/apt.log" 2>&1 ||
    die "apt-get cannot install the package: $(tail -5 "$TW_TMP/apt.log")"
fi

dpkg -x "$deb" "$TW_TMP/root"
check_installed_run "$TW_TMP/root/usr/bin/tilewright" "$TW_TMP/root/usr/share/tilewright/"
echo "e2e_package: ok"
