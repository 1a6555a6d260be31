#!/bin/sh
# Runs a command with places of its own for the desktop services it starts: a new runtime folder
# (XDG_RUNTIME_DIR, mode 0700, where the accessibility bus puts its socket), and a home, cache and
# configuration folder (where services fall back to when the runtime folder is unset). Tests that
# run side by side then never share a socket or a settings file. Everything is removed at the end.
#   with_private_places.sh <command> [argument...]
set -eu
places=$(mktemp -d "${TMPDIR:-/tmp}/korvalo-places.XXXXXX")
chmod 0700 "$places"
trap 'rm -rf "$places"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkdir -m 0700 "$places/runtime" "$places/home" "$places/cache" "$places/config"
status=0
XDG_RUNTIME_DIR=$places/runtime HOME=$places/home XDG_CACHE_HOME=$places/cache \
  XDG_CONFIG_HOME=$places/config "$@" || status=$?
exit "$status"
