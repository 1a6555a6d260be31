#!/usr/bin/env bash
# Installs what building and running need and is missing, builds the program (not the tests or
# benches) in this checkout and starts it in the folder the
# script was started from: the rows' drives start on that folder's drive, as they would for
# the installed program.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
(
  cd "$checkout"
  source scripts/deps.sh
  korvalo_ensure_packages "${KORVALO_START_PACKAGES[@]}"
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-release -j "$(nproc)" --target korvalo korvalo-cli
)
exec "$checkout/build-release/app/korvalo" "$@"
