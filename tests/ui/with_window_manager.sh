#!/usr/bin/env bash
# Runs a command on a virtual X display (Xvfb, 1024 x 768) where a window manager (metacity)
# frames the windows as a desktop does, with Qt on X11. Exits 77 (skipped) where Xvfb or the
# window manager is missing or does not come up. Leaves nothing running.
#   with_window_manager.sh <command> [argument...]
set -uo pipefail

for tool in Xvfb metacity xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done

work=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "SKIP: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 77; }
export DISPLAY=:$(head -1 "$work/display")

# The window manager's settings from memory, not from a desktop session.
GSETTINGS_BACKEND=memory XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache metacity --replace \
  >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "SKIP: the window manager did not start: $(cat "$work/wm.log")" >&2; exit 77; }

# Xvfb and the window manager may each take up to 20 s on a loaded machine, the command 150 s:
# together within the tests' own time limit (240 s), so the clean-up above always runs.
QT_QPA_PLATFORM=xcb timeout 150 "$@"
