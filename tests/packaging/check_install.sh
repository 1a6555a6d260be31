#!/usr/bin/env bash
# Installs a build the way a desktop user gets it and checks the result:
#   - `cmake --install` into a scratch DESTDIR puts every file in its standard place;
#   - the installed program carries the version note, readable without running it;
#   - the desktop entry (one main category) and the AppStream file pass their validators, the
#     latter with nothing to say even when pedantic;
#   - the icon comes in every size a desktop asks for, and as an SVG;
#   - the manual pages (English and Japanese) say what they must, format without warnings and
#     fill the width of a 60 and a 100 column terminal, the Japanese one too;
#   - `cpack -G DEB` builds the Debian package with its dependencies and files; the stripped
#     program inside still carries the note, is hardened and has no .comment section, and
#     lintian, pedantic and showing its notes, has nothing to say about the package;
#   - the terminal program's own package, korvalo-cli: its program, manual page, bash completion
#     and documents, depending on no Qt library, hardened, and lintian clean as well; its manual
#     page formats without warnings and names every command and exit status.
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
  [usr/share/icons/hicolor/48x48/apps/korvalo.png]='PNG image data, 48 x 48, 8-bit/color RGBA'
  [usr/share/icons/hicolor/64x64/apps/korvalo.png]='PNG image data, 64 x 64, 8-bit/color RGBA'
  [usr/share/icons/hicolor/128x128/apps/korvalo.png]='PNG image data, 128 x 128, 8-bit/color RGBA'
  [usr/share/icons/hicolor/256x256/apps/korvalo.png]='PNG image data, 256 x 256, 8-bit/color RGBA'
  [usr/share/icons/hicolor/scalable/apps/korvalo.svg]='SVG Scalable Vector Graphics image'
  [usr/share/metainfo/org.korvalo.korvalo.metainfo.xml]='XML'
  [usr/share/man/man1/korvalo.1.gz]='gzip compressed data, max compression'
  [usr/share/man/ja/man1/korvalo.1.gz]='gzip compressed data, max compression'
  [usr/share/doc/korvalo/changelog.gz]='gzip compressed data, max compression'
  [usr/share/doc/korvalo/copyright]='text'
  [usr/bin/korvalo-cli]='ELF 64-bit LSB .*executable'
  [usr/share/man/man1/korvalo-cli.1.gz]='gzip compressed data, max compression'
  [usr/share/man/ja/man1/korvalo-cli.1.gz]='gzip compressed data, max compression'
  [usr/share/bash-completion/completions/korvalo-cli]='text'
  [usr/share/doc/korvalo-cli/changelog.gz]='gzip compressed data, max compression'
  [usr/share/doc/korvalo-cli/copyright]='text'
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
  '^Icon=korvalo$'
# One main category of the menu specification, so that no menu lists the program twice.
main_categories=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' |
  grep -Ex 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
[ "$main_categories" = System ] || fail "desktop entry: main categories '${main_categories//$'\n'/;}', not System alone"

metainfo=$root/usr/share/metainfo/org.korvalo.korvalo.metainfo.xml
appstreamcli validate --no-net --pedantic --explain "$metainfo" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
# Not even a pedantic hint: the log is the success line alone.
[ "$(grep -cv '^$' "$work/appstream.log")" -eq 1 ] ||
  fail "appstreamcli validate --pedantic has something to say: $(cat "$work/appstream.log")"
expect_match "AppStream metadata" "$(cat "$metainfo")" \
  '<id>org\.korvalo\.korvalo</id>' \
  '<launchable type="desktop-id">org\.korvalo\.Korvalo\.desktop</launchable>' \
  '<developer_name>.+</developer_name>' \
  "<release version=\"$version_re\"" '<li>.+' \
  '<screenshot type="default">' '<caption>.+</caption>' '<caption xml:lang="ja">.+</caption>'
# Every screenshot of the README is offered, by its file name.
shots=$(grep -o 'docs/screenshot-[a-z]*\.png' "$(dirname "$0")/../../README.md" | sort -u)
[ -n "$shots" ] || fail "no screenshots found in the README"
for shot in $shots; do
  grep -q "<image>https://.*/${shot#docs/}</image>" "$metainfo" || fail "AppStream metadata: no screenshot ${shot#docs/}"
done

# The SVG icon is well-formed and square, as the scalable folder of the theme wants.
python3 - "$root/usr/share/icons/hicolor/scalable/apps/korvalo.svg" <<'PYTHON' || fail "korvalo.svg"
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
assert root.get("width") == root.get("height"), (root.get("width"), root.get("height"))
PYTHON

# The manual pages: what the program does, where its work files go (for a normal user on c:, the
# home folder), the stop button, the status strip, the tooltips and how exact the rates are; that
# it takes no options. Formatted without a warning, at 60 and at 100 columns, each time filling
# the width and nothing past it (a Japanese character takes two columns), and saying the same.
# The Japanese page has no spaces to break lines at: it must still re-wrap, and joining its
# source lines must not put a space between two Japanese characters.
render() {
  LC_ALL=C.UTF-8 MANWIDTH=$2 man --warnings -E UTF-8 -l "$1"
}
# The running text of a formatted page, its lines joined: Japanese lines join without a space,
# other lines with one, and words hyphenated at a line's end are whole again.
running_text() {
  LC_ALL=C.UTF-8 perl -CSD -0pe 's/\x{2010}\n +//g; s/(?<=\p{Han}|\p{Hiragana}|\p{Katakana}|\p{Common})\n +(?=\p{Han}|\p{Hiragana}|\p{Katakana}|[\x{3000}-\x{303f}\x{ff00}-\x{ffef}])//g; s/\s+/ /g' <<<"$1"
}
same_text() {
  tr -d ' \n\t‐-' <<<"$1"
}
for page in man/man1 man/ja/man1; do
  file=$root/usr/share/$page/korvalo.1.gz
  case $page in
    man/man1)
      headings=('^NAME$' '^SYNOPSIS$' '^DESCRIPTION$' '^THE RATES$' '^FILES$' '^OPTIONS$')
      phrases=('korvalo - multi-threaded disk benchmark' 'bench001\.tmp' 'your home folder'
        'drive c: \(the root file system\) therefore puts its work files in the home folder'
        '~/bench001\.tmp' 'no options' 'stop button \(“中止”\)' 'status strip' 'tooltip'
        'up to 2/n low' '1048576 bytes') ;;
    *)
      headings=('^名前$' '^書式$' '^説明$' '^転送レート$' '^ファイル$' '^オプション$')
      phrases=('ディスクベンチマーク' 'bench001\.tmp' 'ホームフォルダー'
        'ドライブ c:（ルートファイルシステム）では、作業ファイルは ?~/bench001\.tmp ?のようにホームフォルダーに置かれます'
        'オプションがなく' '「中止」' 'ステータス欄' 'ツールチップ' '最大2/n' '1048576 バイト') ;;
  esac
  declare -A text=()
  for columns in 60 100; do
    warnings=$(render "$file" "$columns" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page/korvalo.1 at $columns columns: $warnings"
    text[$columns]=$(render "$file" "$columns" 2>/dev/null)
    expect_match "man $page/korvalo.1 at $columns columns" "${text[$columns]}" "${headings[@]}"
    expect_match "man $page/korvalo.1 at $columns columns" "$(running_text "${text[$columns]}")" \
      "${phrases[@]}"
    width=$(LC_ALL=C.UTF-8 wc -L <<<"${text[$columns]}")
    [ "$width" -le "$columns" ] && [ "$width" -gt $((columns - 10)) ] ||
      fail "man $page/korvalo.1: $width columns wide at $columns:"$'\n'"${text[$columns]}"
    # Only the status strip's own text has a space between two Japanese characters: joining the
    # source's lines must not add one.
    if LC_ALL=C.UTF-8 grep -P '[\p{Han}\p{Hiragana}\p{Katakana}。、] [\p{Han}\p{Hiragana}\p{Katakana}]' \
      <<<"${text[$columns]//残り 計算中/}" >&2; then
      fail "man $page/korvalo.1: a space between Japanese characters at $columns columns"
    fi
  done
  [ "$(same_text "${text[60]}")" = "$(same_text "${text[100]}")" ] ||
    fail "man $page/korvalo.1: says something else at 60 columns than at 100"
  [ "$(wc -l <<<"${text[100]}")" -lt "$(wc -l <<<"${text[60]}")" ] ||
    fail "man $page/korvalo.1: no fewer lines at 100 columns than at 60"
done

# The terminal program's manual pages, in English and Japanese: every command, signal and exit
# status, without a warning, within 80 columns but for the examples' command lines, and no space
# between two Japanese characters.
for page in man/man1 man/ja/man1; do
  cli_page=$root/usr/share/$page/korvalo-cli.1.gz
  case $page in
    man/man1)
      phrases=(' NAME korvalo-cli - ' 'EXIT STATUS 0 Every row reported' ' 2 Usage'
        ' 3 A drive did not answer' ' 4 A work file or test file could not be removed'
        ' 129 Ended by SIGHUP' ' 130 Ended by SIGINT' " 141 The results' reader went away"
        ' 143 Ended by SIGTERM' 'history export --format csv\|jsonl\|md' 'history import'
        'drives \[--json\]' '--no-history' 'bench00N\.tmp' 'queue \[--json\]'
        'korvalo-queue\.tmp' 'LC_MESSAGES') ;;
    *)
      phrases=(' 名前 korvalo-cli - ' '終了ステータス 0 すべての行の結果が出ました'
        ' 4 作業ファイルかテストファイルを削除できなかった' ' 129 SIGHUP ?で終了' ' 130 SIGINT ?で終了'
        ' 141 結果の読み手がいなくなった' ' 143 SIGTERM ?で終了' 'history import' 'LC_MESSAGES') ;;
  esac
  warnings=$(render "$cli_page" 80 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page/korvalo-cli: $warnings"
  text=$(render "$cli_page" 80 2>/dev/null)
  expect_match "man $page/korvalo-cli" "$(running_text "$text")" "${phrases[@]}"
  width=$(sed -n '/^EXAMPLES$\|^例$/q;p' <<<"$text" | LC_ALL=C.UTF-8 wc -L)
  [ "$width" -le 80 ] || fail "man $page/korvalo-cli: $width columns wide at 80:"$'\n'"$text"
  if LC_ALL=C.UTF-8 grep -P '[\p{Han}\p{Hiragana}\p{Katakana}。、] [\p{Han}\p{Hiragana}\p{Katakana}]' \
    <<<"$text" >&2; then
    fail "man $page/korvalo-cli: a space between Japanese characters"
  fi
done
# The bash completion loads and offers the commands.
completions=$(bash -c "source '$root/usr/share/bash-completion/completions/korvalo-cli'
  COMP_WORDS=(korvalo-cli h); COMP_CWORD=1; _korvalo_cli; echo \"\${COMPREPLY[*]}\"
  COMP_WORDS=(korvalo-cli history export --format ''); COMP_CWORD=4; _korvalo_cli; echo \"\${COMPREPLY[*]}\"
  COMP_WORDS=(korvalo-cli queue --preset ''); COMP_CWORD=3; _korvalo_cli; echo \"\${COMPREPLY[*]}\"")
[ "$completions" = $'history help\ncsv jsonl md\nstandard nvme real' ] || fail "bash completion offers: $completions"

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
  '^ Depends: .*qt6-translations-l10n' '^ Depends: .*libqt6svg6' '^ Recommends: qt6-wayland$'

expect_match "dpkg-deb -c" "$(dpkg-deb -c "$deb")" \
  ' \./usr/bin/korvalo$' \
  ' \./usr/share/applications/org\.korvalo\.Korvalo\.desktop$' \
  ' \./usr/share/icons/hicolor/16x16/apps/korvalo\.png$' \
  ' \./usr/share/icons/hicolor/32x32/apps/korvalo\.png$' \
  ' \./usr/share/icons/hicolor/256x256/apps/korvalo\.png$' \
  ' \./usr/share/icons/hicolor/scalable/apps/korvalo\.svg$' \
  ' \./usr/share/metainfo/org\.korvalo\.korvalo\.metainfo\.xml$' \
  ' \./usr/share/man/man1/korvalo\.1\.gz$' ' \./usr/share/man/ja/man1/korvalo\.1\.gz$' \
  ' \./usr/share/doc/korvalo/copyright$' ' \./usr/share/doc/korvalo/changelog\.gz$'

dpkg-deb -x "$deb" "$work/unpacked"
program=$work/unpacked/usr/bin/korvalo
check_version_note "$program"

# Hardened as Debian builds: read-only relocations bound at start, checked buffer functions and
# stack protection; and no compiler version strings.
expect_match "readelf -lW" "$(readelf -lW "$program")" '^ +GNU_RELRO '
expect_match "readelf -dW" "$(readelf -dW "$program")" '\(FLAGS\) +.*BIND_NOW' '\(FLAGS_1\) +.*NOW'
expect_match "readelf --dyn-syms" "$(readelf --dyn-syms -W "$program")" \
  ' __[a-z_]+_chk(@|$)' ' __stack_chk_fail(@|$)'
if readelf -SW "$program" | grep -q ' \.comment '; then fail "$program has a .comment section"; fi

# Debian's own checker, pedantic and showing its notes: nothing to say.
lintian --pedantic --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.log")"
tags=$(grep -v 'running with root privileges' "$work/lintian.log" || true)
[ -z "$tags" ] || fail "lintian --pedantic --display-info:"$'\n'"$tags"

# The terminal program's package: no Qt library, nothing of the window's.
cli_deb=$work/package/korvalo-cli_${version}_$(dpkg --print-architecture).deb
[ -f "$cli_deb" ] || fail "no package $cli_deb; cpack made: $(ls "$work/package")"
cli_info=$(dpkg-deb -I "$cli_deb")
expect_match "dpkg-deb -I korvalo-cli" "$cli_info" \
  '^ Package: korvalo-cli$' '^ Source: korvalo$' "^ Version: $version_re\$" '^ Section: utils$' \
  '^ Depends: .*libmount1' '^ Depends: .*libstdc\+\+6'
if grep -Eq '^ (Depends|Recommends|Pre-Depends):.*(qt|fonts-)' <<<"$cli_info"; then
  fail "korvalo-cli pulls in the window's libraries:"$'\n'"$cli_info"
fi
cli_files=$(dpkg-deb -c "$cli_deb")
expect_match "dpkg-deb -c korvalo-cli" "$cli_files" \
  ' \./usr/bin/korvalo-cli$' ' \./usr/share/man/man1/korvalo-cli\.1\.gz$' \
  ' \./usr/share/man/ja/man1/korvalo-cli\.1\.gz$' \
  ' \./usr/share/bash-completion/completions/korvalo-cli$' \
  ' \./usr/share/doc/korvalo-cli/copyright$' ' \./usr/share/doc/korvalo-cli/changelog\.gz$'
if grep -q 'usr/bin/korvalo$' <<<"$cli_files"; then fail "korvalo-cli carries the window"; fi
if grep -q 'usr/bin/korvalo-cli$' <<<"$(dpkg-deb -c "$deb")"; then fail "korvalo carries korvalo-cli"; fi
dpkg-deb -x "$cli_deb" "$work/cli"
cli_program=$work/cli/usr/bin/korvalo-cli
expect_match "readelf -dW korvalo-cli" "$(readelf -dW "$cli_program")" '\(FLAGS\) +.*BIND_NOW'
if readelf -dW "$cli_program" | grep -qi 'libqt'; then fail "korvalo-cli links Qt"; fi
if readelf -SW "$cli_program" | grep -q ' \.comment '; then fail "$cli_program has a .comment section"; fi
lintian --pedantic --display-info --tag-display-limit 0 "$cli_deb" >"$work/lintian-cli.log" 2>&1 ||
  fail "lintian korvalo-cli: $(cat "$work/lintian-cli.log")"
tags=$(grep -v 'running with root privileges' "$work/lintian-cli.log" || true)
[ -z "$tags" ] || fail "lintian --pedantic --display-info korvalo-cli:"$'\n'"$tags"

echo "install, desktop files, manual pages and Debian packages: all as expected"
