#!/usr/bin/env bash
# Installs a build the way a desktop user gets it and checks the result:
#   - `cmake --install` into a scratch DESTDIR puts every file in its standard place;
#   - the installed program carries the version note, readable without running it;
#   - the desktop entry and the AppStream file pass their validators;
#   - the manual pages (English and Japanese) say what they must and format without warnings;
#   - `cpack -G DEB` builds the Debian package with its dependencies and files, the stripped
#     program inside still carries the note, and lintian finds no error and no warning in it.
# Usage: check_install.sh <build dir> <file version> <product version>. Writes into a temporary
# folder only, and leaves the build folder as it was.
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
product_version=$3
# The versions as regular expressions: their dots match dots only.
version_re=${version//./\\.}
product_version_re=${product_version//./\\.}
work=$(mktemp -d)

# Installing (by cmake --install and by cpack alike) records the installed files in the build
# folder's install_manifest.txt. Put back the one there was, so a real installation's record
# survives this test, and leave none where there was none.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$work/install_manifest.saved"
restore() {
  if [ -f "$work/install_manifest.saved" ]; then
    cp -p "$work/install_manifest.saved" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$work"
}
trap restore EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_match <what> <text> <extended regex>...
expect_match() {
  local what=$1 text=$2 pattern
  shift 2
  for pattern in "$@"; do
    grep -Eq -- "$pattern" <<<"$text" || fail "$what: no line matches /$pattern/ in:"$'\n'"$text"
  done
}

check_version_note() {
  local program=$1 notes strings
  notes=$(readelf -n "$program")
  expect_match "readelf -n $program" "$notes" \
    '^Displaying notes found in: \.note\.korvalo$' '^ +Korvalo +0x[0-9a-f]+'
  strings=$(readelf -p .note.korvalo "$program")
  expect_match "version note of $program" "$strings" \
    " FileVersion=$version_re\$" " ProductVersion=$product_version_re\$" ' ProductName=Korvalo$' \
    ' Notice=\(C\) Korvalo developers$'
}

# --- cmake --install ---------------------------------------------------------------------
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" ||
  fail "cmake --install: $(cat "$work/install.log")"

declare -A expected=(
  [usr/bin/korvalo]='ELF 64-bit LSB .*executable'
  [usr/share/applications/org.korvalo.Korvalo.desktop]='text'
  [usr/share/icons/hicolor/16x16/apps/korvalo.png]='PNG image data, 16 x 16, 4-bit colormap'
  [usr/share/icons/hicolor/32x32/apps/korvalo.png]='PNG image data, 32 x 32, 4-bit colormap'
  [usr/share/metainfo/org.korvalo.Korvalo.metainfo.xml]='XML'
  [usr/share/man/man1/korvalo.1.gz]='gzip compressed data, max compression'
  [usr/share/man/ja/man1/korvalo.1.gz]='gzip compressed data, max compression'
  [usr/share/doc/korvalo/changelog.gz]='gzip compressed data, max compression'
  [usr/share/doc/korvalo/copyright]='text'
)
for path in "${!expected[@]}"; do
  [ -f "$root/$path" ] || fail "not installed: /$path"
  expect_match "file /$path" "$(file -b "$root/$path")" "${expected[$path]}"
done
[ -x "$root/usr/bin/korvalo" ] || fail "/usr/bin/korvalo is not executable"

check_version_note "$root/usr/bin/korvalo"

desktop=$root/usr/share/applications/org.korvalo.Korvalo.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
expect_match "desktop entry" "$(cat "$desktop")" \
  '^Name=Korvalo$' '^Name\[ja\]=.+' '^Comment=.+' '^Comment\[ja\]=.+' '^Exec=korvalo$' \
  '^Icon=korvalo$' '^Categories=System;Utility;$'

metainfo=$root/usr/share/metainfo/org.korvalo.Korvalo.metainfo.xml
appstreamcli validate --no-net --strict "$metainfo" >"$work/appstream.log" ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
expect_match "AppStream metadata" "$(cat "$metainfo")" \
  '<id>org\.korvalo\.Korvalo</id>' \
  '<launchable type="desktop-id">org\.korvalo\.Korvalo\.desktop</launchable>' \
  "<release version=\"$version_re\""

# The manual pages: what the program does, where its work files go, that it takes no options;
# formatted without a warning from the formatter.
for page in man/man1 man/ja/man1; do
  file=$root/usr/share/$page/korvalo.1.gz
  warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page/korvalo.1: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$file" 2>/dev/null)
  case $page in
    man/man1) expect_match "man $page/korvalo.1" "$text" '^NAME$' 'korvalo - .*disk benchmark' \
      '^FILES$' 'bench001\.tmp' 'no options' ;;
    *) expect_match "man $page/korvalo.1" "$text" '^名前$' 'ディスクベンチマーク' '^ファイル$' \
      'bench001\.tmp' 'オプションがなく' ;;
  esac
  # Nothing runs past the 80 columns of a terminal (a Japanese character takes two).
  width=$(LC_ALL=C.UTF-8 wc -L <<<"$text")
  [ "$width" -le 80 ] || fail "man $page/korvalo.1: $width columns wide:"$'\n'"$text"
done

# --- cpack -G DEB ------------------------------------------------------------------------
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package") \
  >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
deb=$work/package/korvalo_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $deb; cpack made: $(ls "$work/package")"

expect_match "dpkg-deb -I" "$(dpkg-deb -I "$deb")" \
  '^ Package: korvalo$' "^ Version: $version_re\$" '^ Section: utils$' \
  '^ Maintainer: Korvalo developers <developers@korvalo\.org>$' \
  '^ Depends: .*libqt6widgets6' '^ Depends: .*libqt6gui6' '^ Depends: .*libqt6core6' \
  '^ Depends: .*libmount1' '^ Depends: .*libstdc\+\+6' '^ Depends: .*fonts-ipafont-gothic' \
  '^ Depends: .*qt6-translations-l10n' '^ Depends: .*libqt6svg6'

expect_match "dpkg-deb -c" "$(dpkg-deb -c "$deb")" \
  ' \./usr/bin/korvalo$' \
  ' \./usr/share/applications/org\.korvalo\.Korvalo\.desktop$' \
  ' \./usr/share/icons/hicolor/16x16/apps/korvalo\.png$' \
  ' \./usr/share/icons/hicolor/32x32/apps/korvalo\.png$' \
  ' \./usr/share/metainfo/org\.korvalo\.Korvalo\.metainfo\.xml$' \
  ' \./usr/share/man/man1/korvalo\.1\.gz$' ' \./usr/share/man/ja/man1/korvalo\.1\.gz$' \
  ' \./usr/share/doc/korvalo/copyright$' ' \./usr/share/doc/korvalo/changelog\.gz$'

dpkg-deb -x "$deb" "$work/unpacked"
check_version_note "$work/unpacked/usr/bin/korvalo"

# Debian's own checker: no error and no warning (notes and pedantic hints do not fail).
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(grep -v 'running with root privileges' "$work/lintian.log")"

echo "install, desktop files, manual pages and Debian package: all as expected"
