#!/usr/bin/env bash
# Builds what users install, into build/packages/:
#   hlasivo_{version}_amd64.deb (and its debug symbols), Hlasivo-{version}-setup.exe and
#   Hlasivo-{version}-windows-x64.zip, with SHA256SUMS.
# Release builds for the production service host; another host and other build settings can be
# passed. The same commit gives the same bytes: SOURCE_DATE_EPOCH is the commit's time unless
# it is set.
#   bash scripts/package.sh [--service-host HOST] [--sign CERTIFICATE.pfx PASSWORD_FILE] [-DNAME=VALUE ...]
# --sign signs the Windows installer, its uninstaller and the executable with osslsigncode; the
# certificate and its password file are never committed. The Windows packages are skipped, with
# one line saying why, where the Windows inputs cannot be had.
set -euo pipefail
cd "$(dirname "$0")/.."
settings=()
sign=()
while (($#)); do
  case "$1" in
    --service-host) settings+=("-DHLASIVO_SERVICE_HOST=$2"); shift 2 ;;
    --sign) sign=(--sign "$2" "$3"); shift 3 ;;
    -D*) settings+=("$1"); shift ;;
    *) echo "usage: package.sh [--service-host HOST] [--sign CERTIFICATE.pfx PASSWORD_FILE] [-DNAME=VALUE ...]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(hlasivo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export HLASIVO_VERSION=$version
out=build/packages
rm -rf "$out" && mkdir -p "$out"
jobs=$(nproc)

echo "== package: Linux =="
cmake --preset package-linux "${settings[@]}" >/dev/null
cmake --build --preset package-linux -j "$jobs"
bash packaging/linux/package.sh build/package-linux "$out"

echo "== package: Windows =="
deps_status=0
bash scripts/windows-deps.sh || deps_status=$?
if [ "$deps_status" -eq 0 ]; then
  cmake --preset package-win64 "${settings[@]}" >/dev/null
  cmake --build --preset package-win64 -j "$jobs"
  bash packaging/windows/package.sh build/package-win64 "$out" "${sign[@]}"
elif [ "$deps_status" -ne 3 ]; then
  exit "$deps_status"
fi

(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
echo "package: $out"
cat "$out/SHA256SUMS"
