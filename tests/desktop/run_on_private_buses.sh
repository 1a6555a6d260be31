#!/bin/sh
# Runs a test program on two private message buses: the outer one stands in for the system bus
# (DBUS_SYSTEM_BUS_ADDRESS), the inner one is the session bus. Both end with the program, and
# both, with the services the test starts on them, get a runtime folder and a home of their own
# (with_private_places.sh). Skips (exit 77) when the bus daemon or python3-dbusmock is missing.
set -eu
conf="$(cd "$(dirname "$0")" && pwd)/test_bus.conf"

if ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "SKIP: dbus-run-session is not installed (Debian package dbus-daemon)"
  exit 77
fi
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import dbusmock' >/dev/null 2>&1; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "SKIP: python3-dbusmock is not installed (Debian package python3-dbusmock)"
  exit 77
fi

export KORVALO_DBUSMOCK_PYTHON="$python"
export KORVALO_TEST_BUSES=private
exec "$(dirname "$0")/../support/with_private_places.sh" \
  dbus-run-session --config-file="$conf" -- sh -c '
  DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
  export DBUS_SYSTEM_BUS_ADDRESS
  conf=$1
  shift
  exec dbus-run-session --config-file="$conf" -- "$@"' sh "$conf" "$@"
