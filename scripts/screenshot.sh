#!/usr/bin/env bash
# Takes the README's pictures on a virtual X display, with metacity drawing the title bars as a
# GNOME desktop does (minimise and close shown where the window allows them):
#   docs/screenshot-main.png   the main window after a default run (start pressed, row 1 on the
#                              drive of a temporary folder's file system)
#   docs/screenshot-menu.png   the same window with its File menu open
#   docs/screenshot-about.png  the About dialog, opened from the Help menu
#   docs/screenshot-save.png   the save dialog, opened from the File menu (Korvalo runs under
#                              LANG=C.UTF-8: the dialog speaks Japanese all the same)
#   docs/screenshot-run.png    a four-row run under way, its progress in the status strip
#   docs/screenshot-chart.png  the chart of that run's speeds, opened from the strip's グラフ
#   docs/screenshot-stopped.png  the same run after its stop button was pressed
#   docs/screenshot-queue.png  the deep-queue window (Ctrl+K) after its 標準 tests ran on a 16 MiB
#                              file, one loop of half a second each, a cell's tooltip shown
#   docs/screenshot-queue-strip.png  the main window while a deep-queue session goes on with its
#                              window closed: the session's progress in the status strip
#   docs/screenshot-history.png  after two default runs in a fresh start: the history window, the
#                              latest run compared with the one before, then exported as CSV
#   docs/screenshot-compared.png the main window after those runs: the strip's comparison and the
#                              report's tooltip
#   scripts/screenshot.sh [build folder]   (default build-release, built here if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
korvalo_ensure_packages "${KORVALO_START_PACKAGES[@]}" "${KORVALO_SCREENSHOT_PACKAGES[@]}"

build=${1:-build-release}
if [ ! -x "$build/app/korvalo" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target korvalo
fi
program=$(realpath "$build/app/korvalo")
docs=$(realpath docs)

display=:99
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# The window manager's settings come from a key file of our own, not from a desktop session.
mkdir -p "$work/config/glib-2.0/settings"
cat >"$work/config/glib-2.0/settings/keyfile" <<'EOF'
[org/gnome/desktop/wm/preferences]
button-layout=':minimize,maximize,close'
EOF
XDG_CONFIG_HOME=$work/config GSETTINGS_BACKEND=keyfile metacity --replace >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The run tests the drive of the current folder; run it from a scratch folder, with a history of
# its own.
mkdir "$work/drive" "$work/data"
export XDG_DATA_HOME=$work/data
(cd "$work/drive" && exec env QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8 "$program") \
  >/dev/null 2>&1 &
pids+=($!)
program_pid=$!

# wait_for_window <title regex>: prints the id of the visible window with that title.
wait_for_window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window titled /$1/ appeared" >&2
  return 1
}

# shoot <window id> <file>: the window with the title bar and border the window manager drew
# around it (_NET_FRAME_EXTENTS), without the frame's invisible margin and shadow.
shoot() {
  local x y w h left right top bottom
  eval "$(xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {print "x=" $4}
    /Absolute upper-left Y:/ {print "y=" $4}
    /Width:/ {print "w=" $2}
    /Height:/ {print "h=" $2}')"
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS |
    sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
  : "${left:=0}" "${right:=0}" "${top:=0}" "${bottom:=0}"
  import -window root "$work/root.png"
  convert "$work/root.png" \
    -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage "$2"
  echo "wrote $2 ($((w + left + right))x$((h + top + bottom)))"
}

window=$(wait_for_window '^Korvalo Version')
sleep 1

# Press the start button: 8,152 121x33 within the client area, which lies below the menu bar
# and above the status strip.
client_height=388
strip_height=24
eval "$(xdotool getwindowgeometry --shell "$window")"
menu_height=$((HEIGHT - client_height - strip_height))
xdotool mousemove --window "$window" $((8 + 60)) $((menu_height + 152 + 16)) click 1
sleep 3
# Move the pointer off the window so no hover highlight shows.
xdotool mousemove 1000 750
sleep 0.5
shoot "$window" "$docs/screenshot-main.png"

# Open the File menu with a click on its title; its drop-down lies within the window's area.
xdotool mousemove --window "$window" 30 $((menu_height / 2)) click 1
sleep 1
shoot "$window" "$docs/screenshot-menu.png"
xdotool key Escape
sleep 0.5

# Help (Alt+H), then バージョン情報 (I).
xdotool windowactivate --sync "$window" key alt+h
sleep 0.5
xdotool key i
about=$(wait_for_window 'ﾊﾞｰｼﾞｮﾝ情報')
sleep 1
xdotool mousemove 1000 750
sleep 0.3
shoot "$about" "$docs/screenshot-about.png"
xdotool key Return
sleep 0.5

# File (Alt+F), then 結果を保存 (S): the save dialog, on the scratch folder with one file in it.
echo "result" >"$work/drive/result.txt"
xdotool windowactivate --sync "$window" key alt+f
sleep 0.5
xdotool key s
save=$(wait_for_window '^(名前を付けて保存|Save As)$')
sleep 1.5
xdotool mousemove 1000 750
sleep 0.3
shoot "$save" "$docs/screenshot-save.png"
xdotool key Escape

# A four-row run: rows 2 to 4 switched on, and every row 1024 KB x 4096, typed into the lists.
sleep 1
click_client() { xdotool mousemove --window "$window" "$1" $((menu_height + $2)) click 1; }
type_into_list() {
  click_client $(($1 + 30)) $(($2 + 10))
  xdotool key ctrl+a
  xdotool type "$3"
}
for row in 2 3 4; do click_client 20 $((24 + (row - 1) * 32 + 8)); done
for row in 1 2 3 4; do
  type_into_list 211 $((20 + (row - 1) * 32)) 1024
  type_into_list 347 $((20 + (row - 1) * 32)) 4096
done
click_client $((8 + 60)) $((152 + 16))
sleep 4
xdotool mousemove 1000 750
sleep 0.5
shoot "$window" "$docs/screenshot-run.png"

# グラフ, left of the stop button: the chart follows the run live.
click_client $((601 - 8 - 56 - 6 - 24)) $((client_height + strip_height / 2))
chart=$(wait_for_window '^速さのグラフ$')
sleep 3
xdotool mousemove 1000 750
sleep 0.5
shoot "$chart" "$docs/screenshot-chart.png"
xdotool windowactivate --sync "$window"
sleep 0.3

# The stop button sits at the right end of the strip, below the client area.
click_client $((601 - 36)) $((client_height + strip_height / 2))
sleep 2
xdotool mousemove 1000 750
sleep 0.5
shoot "$window" "$docs/screenshot-stopped.png"
leftover=$(find "$work/drive" -name 'bench00*.tmp' | wc -l)
[ "$leftover" -eq 0 ] || echo "warning: $leftover work files left after the stop" >&2

# The deep-queue window: a 16 MiB file, one loop of half a second per test, all tests of 標準.
xdotool windowactivate --sync "$window" key ctrl+k
queue=$(wait_for_window '^キュー深度テスト$')
sleep 1
xdotool key alt+f Home
xdotool key alt+n ctrl+a
xdotool type 1
xdotool key alt+t ctrl+a
xdotool type 0.5
xdotool key alt+a
sleep 12
# The first line's read cell, hovered: its tooltip with the percentiles and the fio line.
xdotool mousemove --window "$queue" 200 255
sleep 2.5
shoot "$queue" "$docs/screenshot-queue.png"
leftover=$(find / -maxdepth 1 -name 'korvalo-queue.tmp' | wc -l)
[ "$leftover" -eq 0 ] || echo "warning: the deep-queue test file was left behind" >&2

# The same tests again, three seconds a loop, their window closed: the strip follows them.
xdotool key alt+t ctrl+a
xdotool type 3
xdotool key alt+a
sleep 0.5
xdotool key Escape
sleep 4
xdotool mousemove 1000 750
sleep 0.5
shoot "$window" "$docs/screenshot-queue-strip.png"
# Stopped from its window, opened again.
xdotool windowactivate --sync "$window" key ctrl+k
queue=$(wait_for_window '^キュー深度テスト$')
sleep 0.5
xdotool key alt+s
sleep 2
xdotool key Escape
sleep 0.5

# The history: Korvalo started afresh on the same history, two default runs, then 履歴.
kill "$program_pid"
sleep 2
rm -rf "$work/data"
mkdir "$work/data"
(cd "$work/drive" && exec env QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8 "$program") \
  >/dev/null 2>&1 &
pids+=($!)
window=$(wait_for_window '^Korvalo Version')
sleep 1
for _ in 1 2; do
  click_client $((8 + 60)) $((152 + 16))
  sleep 4
done
# The second report's write rate line, hovered: its tooltip compares with the first run. End
# scrolls the list to its last line; the write rate line then stands seventh from the top.
click_client 120 $((200 + 8))
xdotool key End
sleep 0.5
xdotool mousemove --window "$window" 120 $((menu_height + 200 + 6 * 12 + 8))
sleep 2
shoot "$window" "$docs/screenshot-compared.png"
xdotool mousemove 1000 750
xdotool windowactivate --sync "$window" key ctrl+h
history=$(wait_for_window '^履歴$')
sleep 1.5
# The newest record (the top row), compared with its previous run.
xdotool mousemove --window "$history" 120 62 click 1
sleep 0.3
xdotool key alt+c
sleep 0.5
# Exported as CSV: 書き出し, the first item (the chosen records as CSV), a name, Return.
xdotool key alt+e
sleep 0.5
xdotool key Down Return
sleep 1
xdotool type --delay 20 "$work/export.csv"
xdotool key Return
sleep 1.5
xdotool mousemove 1000 750
sleep 0.3
shoot "$history" "$docs/screenshot-history.png"
[ -s "$work/export.csv" ] || echo "warning: the export was not written" >&2
