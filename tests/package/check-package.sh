#!/usr/bin/env bash
# Builds the Debian package from a build tree with cpack and checks it as a user's machine would
# see it: the files in their install places, dependencies worked out from the shared libraries,
# and the command-line tool running from an unpacked copy.
# usage: check-package.sh BUILD_DIR
set -euo pipefail

build="$(cd "$1" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/tidefin-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/tidefin_*.deb)
[ -f "${debs[0]}" ] || { ls -R "$work/out" >&2; fail "no tidefin_*.deb was made"; }
deb="${debs[0]}"
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/tidefin /usr/bin/tidefin-cli \
  /usr/share/applications/io.tidefin.Tidefin.desktop \
  /usr/share/icons/hicolor/scalable/apps/io.tidefin.Tidefin.svg \
  /usr/share/tidefin/translations/tidefin_en.qm; do
  grep -qx "$path" "$work/contents" || { cat "$work/contents" >&2; fail "$path is not in the package"; }
done

# The dependencies come from the programs' shared libraries.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libavcodec libavformat libqt6widgets6 libsqlite3 libdvdnav; do
  grep -q "$lib" <<<"$depends" || fail "the dependencies do not name $lib"
done
[ "$(dpkg-deb -f "$deb" Package)" = tidefin ] || fail "the package is not named tidefin"

# An unpacked copy runs on the system's libraries alone.
dpkg-deb -x "$deb" "$work/root"
desktop="$work/root/usr/share/applications/io.tidefin.Tidefin.desktop"
grep -qx 'Exec=tidefin %f' "$desktop" || fail "the desktop entry does not start tidefin"
grep -qx 'Icon=io.tidefin.Tidefin' "$desktop" || fail "the desktop entry does not name the icon"
version="$(env -u LD_LIBRARY_PATH "$work/root/usr/bin/tidefin-cli" --version)" ||
  fail "tidefin-cli --version failed from the unpacked copy"
echo "$version"
grep -q '^tidefin-cli [0-9]' <<<"$version" || fail "unexpected version text: $version"
echo "check-package: ok"
