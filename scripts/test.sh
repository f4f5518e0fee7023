#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and runs the unit tests in the
# normal and the AddressSanitizer+UndefinedBehaviorSanitizer builds, and every fuzz target for
# a short bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
for preset in debug asan; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzz =="
bash scripts/fuzz.sh --seconds 10
