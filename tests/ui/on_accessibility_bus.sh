#!/bin/sh
# Runs a Python test script that reads a program through the desktop's accessibility bus: on a
# private session bus (dbus-run-session), where the accessibility bus and its registry start on
# demand (at-spi2-core), on a virtual X display with a window manager (with_window_manager.sh).
# The bus and its services get a runtime folder and a home of their own
# (with_private_places.sh): the accessibility bus's socket lives there, so two of these tests
# side by side each reach their own. Skips (exit 77) where one of them or pyatspi is missing.
# Everything it starts ends with it.
#   on_accessibility_bus.sh <script.py> [argument...]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "SKIP: dbus-run-session is not installed (Debian package dbus-daemon)"
  exit 77
fi
for helper in at-spi-bus-launcher at-spi2-registryd; do
  if [ ! -x "/usr/libexec/$helper" ]; then
    echo "SKIP: /usr/libexec/$helper is missing (Debian package at-spi2-core)"
    exit 77
  fi
done
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import gi; gi.require_version("Atspi", "2.0"); import pyatspi' \
      >/dev/null 2>&1; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "SKIP: pyatspi is not installed (Debian packages python3-pyatspi gir1.2-atspi-2.0)"
  exit 77
fi

exec "$here/../support/with_private_places.sh" \
  dbus-run-session -- "$here/with_window_manager.sh" "$python" "$@"
