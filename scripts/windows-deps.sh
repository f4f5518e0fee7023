#!/usr/bin/env bash
# Builds the libraries of the Windows client with MinGW-w64 from the sources that
# scripts/install-deps.sh fetched, into build/win64-deps/prefix (what the `win64` preset uses).
# Prints one line and exits 3 when an input is missing, so that callers can skip the Windows stage.
set -euo pipefail
cd "$(dirname "$0")/.."
inputs=build/windows-inputs
out=build/win64-deps
skip() { echo "windows: skipped: $*"; exit 3; }
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || skip "no MinGW-w64 compiler (x86_64-w64-mingw32-g++-posix)"
[ -f "$inputs/nuget/done" ] || skip "the WebView2 SDK was not restored from NuGet (no .NET SDK or no package; run scripts/install-deps.sh)"
[ -f "$inputs/sources/done" ] || skip "Debian's sources of ICU and brotli were not fetched (run scripts/install-deps.sh)"
command -v icupkg >/dev/null 2>&1 || skip "no icupkg (icu-devtools)"

src=$(cd "$inputs/sources" && pwd)
icu_dir=$(find "$src" -maxdepth 1 -type d -name 'icu-*' | head -n1)
brotli_dir=$(find "$src" -maxdepth 1 -type d -name 'brotli-*' | head -n1)
[ -n "$icu_dir" ] && [ -n "$brotli_dir" ] || skip "the unpacked sources of ICU or brotli are missing under $src"

# The sources' folders as the deps project expects them: icu/ and brotli-*/.
mkdir -p "$out/src"
ln -sfn "$icu_dir" "$out/src/icu"
ln -sfn "$brotli_dir" "$out/src/$(basename "$brotli_dir")"

# ICU's data, cut down to what the core reads: the UTS #46 mapping of IDNA (character
# properties and the NFC data are compiled into the common library).
icu_full=$(find "$icu_dir/source/data/in" -maxdepth 1 -name 'icudt*l.dat' | head -n1)
data="$PWD/$out/data/$(basename "$icu_full")"
if [ ! -f "$data" ]; then
  mkdir -p "$out/data"
  echo "uts46.nrm" >"$out/data/items.txt"
  icupkg -tl -s "$icu_dir/source/data/in" -a "$out/data/items.txt" new "$data"
fi

cmake -S cmake/windows-deps -B "$out/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DHLASIVO_DEPS_SOURCES="$PWD/$out/src" -DHLASIVO_ICU_DATA="$data" >/dev/null
cmake --build "$out/build" -j "$(nproc)" >/dev/null
cmake --install "$out/build" --prefix "$PWD/$out/prefix" >/dev/null
