#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the formatting and the layering, then
# builds and runs the unit tests in the normal and the AddressSanitizer+UndefinedBehaviorSanitizer
# builds, then cross-builds the Windows client and runs its tests under Wine (skipped, with one
# line saying why, where the Windows inputs cannot be had), builds and checks the packages users
# install (scripts/package.sh), and runs every fuzz target for a short bounded time.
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

echo "== win64 =="
deps_status=0
bash scripts/windows-deps.sh || deps_status=$?
if [ "$deps_status" -eq 0 ]; then
  cmake --preset win64 -DHLASIVO_NATIVE_PAGE_HOST="$PWD/build/debug/tests/win32_page/hlasivo_page_host" >/dev/null
  cmake --build --preset win64 -j "$jobs"
  ctest --preset win64
elif [ "$deps_status" -ne 3 ]; then
  exit "$deps_status"
fi

# What users install: built by the packaging command, checked, installed and removed on each
# system, and built again from a clone elsewhere for the same bytes.
echo "== packages =="
bash scripts/package.sh
bash tests/packaging/deb.sh build/packages
if ls build/packages/Hlasivo-*-setup.exe >/dev/null 2>&1; then
  bash tests/packaging/windows.sh build/packages build/package-win64
fi
bash tests/packaging/reproducible.sh build/packages

echo "== fuzz =="
bash scripts/fuzz.sh --seconds 10
