#!/usr/bin/env bash
# Takes docs/screenshot-main.png: the main window on a virtual X display, after a default run
# (start button pressed, row 1 on the drive of a temporary folder's file system), and
# docs/screenshot-menu.png: the same window with its File menu open.
#   scripts/screenshot.sh [build folder]   (default build-release, built here if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
korvalo_ensure_packages

build=${1:-build-release}
if [ ! -x "$build/app/korvalo" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target korvalo
fi
program=$(realpath "$build/app/korvalo")
out=$(realpath docs)/screenshot-main.png
menu_out=$(realpath docs)/screenshot-menu.png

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
# A window manager draws the title bar with the window's caption.
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The run tests the drive of the current folder; run it from a scratch folder.
(cd "$work" && exec env QT_QPA_PLATFORM=xcb "$program") >/dev/null 2>&1 &
pids+=($!)
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Korvalo Version' 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the main window did not appear" >&2; exit 1; }
sleep 1

# Press the start button: 8,152 121x33 within the client area, which lies below the menu bar.
client_height=388
eval "$(xdotool getwindowgeometry --shell "$window")"
menu_height=$((HEIGHT - client_height))
xdotool mousemove --window "$window" $((8 + 60)) $((menu_height + 152 + 16)) click 1
sleep 3
# Move the pointer off the window so no hover highlight shows.
xdotool mousemove 1000 750
sleep 0.5

# The window with its frame: the frame window is the client's parent under the window manager.
frame=$(xwininfo -children -id "$window" | awk '/Parent window id:/ {print $4}')
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
[ "$frame" = "$root" ] && frame=$window
import -window root "$work/root.png"
eval "$(xwininfo -id "$frame" | awk '
  /Absolute upper-left X:/ {print "fx=" $4}
  /Absolute upper-left Y:/ {print "fy=" $4}
  /Width:/ {print "fw=" $2}
  /Height:/ {print "fh=" $2}')"
convert "$work/root.png" -crop "${fw}x${fh}+${fx}+${fy}" +repage "$out"
echo "wrote $out (${fw}x${fh})"

# Open the File menu with a click on its title; its drop-down lies within the window's area.
xdotool mousemove --window "$window" 30 $((menu_height / 2)) click 1
sleep 1
import -window root "$work/menu.png"
convert "$work/menu.png" -crop "${fw}x${fh}+${fx}+${fy}" +repage "$menu_out"
xdotool key Escape
echo "wrote $menu_out (${fw}x${fh})"
