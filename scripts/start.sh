#!/usr/bin/env bash
# Installs what is missing, builds Korvalo in this checkout and starts it in the folder the
# script was started from: the rows' drives start on that folder's drive, as they would for
# the installed program.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
(
  cd "$checkout"
  source scripts/deps.sh
  korvalo_ensure_packages
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-release -j "$(nproc)"
)
exec "$checkout/build-release/app/korvalo" "$@"
