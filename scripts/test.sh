#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the formatting and the layering, then
# builds and runs the unit tests in the normal and the AddressSanitizer+UndefinedBehaviorSanitizer
# builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
echo "== checks =="
bash scripts/check-format.sh
node scripts/check-layers.mjs
jobs=$(nproc)
for preset in debug asan; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
