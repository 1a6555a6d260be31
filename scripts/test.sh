#!/usr/bin/env bash
# Installs what is missing, builds Korvalo and runs every test: a normal build, an
# AddressSanitizer+UndefinedBehaviorSanitizer build, and the Qt-free engine and platform tests
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
korvalo_ensure_packages "${KORVALO_PACKAGES[@]}"
korvalo_ensure_test_locale

jobs=$(nproc)
# Each suite says how long its build and its tests took (see docs/contributing.md for figures).
run_suite() {
  local dir=$1; shift
  echo "=== $dir: $*"
  local start=$SECONDS
  cmake -S . -B "$dir" -G Ninja -DKORVALO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $dir: configured and built in $((SECONDS - start)) s"
  start=$SECONDS
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
  echo "=== $dir: tested in $((SECONDS - start)) s"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVALO_SANITIZER=address
run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug -DKORVALO_SANITIZER=thread -DKORVALO_WITH_GUI=OFF
echo "All test suites passed."
