#!/usr/bin/env bash
# Installs what is missing, builds Korvalo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
korvalo_ensure_packages
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
exec build-release/app/korvalo "$@"
