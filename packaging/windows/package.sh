#!/usr/bin/env bash
# The Windows packages from a Release build of the client (preset package-win64), into OUT_DIR:
#   Hlasivo-{version}-setup.exe       the per-user installer (NSIS, installer.nsi)
#   Hlasivo-{version}-windows-x64.zip the same two files in a folder Hlasivo-{version}/
# Both hold hlasivo.exe, stripped, and WebView2Loader.dll from BUILD_DIR/src. With the same
# SOURCE_DATE_EPOCH the same build gives the same bytes (unsigned). --sign signs hlasivo.exe,
# the uninstaller and the installer with the certificate, whose password is read from
# PASSWORD_FILE.
#   package.sh BUILD_DIR OUT_DIR [--sign CERTIFICATE.pfx PASSWORD_FILE]
# Environment: HLASIVO_VERSION (else the build's project version); SOURCE_DATE_EPOCH (else
# the time of the source tree's last commit).
set -euo pipefail
usage() { echo "usage: package.sh BUILD_DIR OUT_DIR [--sign CERTIFICATE.pfx PASSWORD_FILE]" >&2; exit 2; }
[ $# -ge 2 ] || usage
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
unset HLASIVO_SIGN_CERT HLASIVO_SIGN_PASSWORD_FILE
if [ $# -gt 0 ]; then
  [ $# -eq 3 ] && [ "$1" = --sign ] || usage
  [ -f "$2" ] && [ -f "$3" ] || { echo "package.sh: no certificate $2 or password file $3" >&2; exit 2; }
  HLASIVO_SIGN_CERT=$(realpath "$2")
  HLASIVO_SIGN_PASSWORD_FILE=$(realpath "$3")
  export HLASIVO_SIGN_CERT HLASIVO_SIGN_PASSWORD_FILE
fi
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=${HLASIVO_VERSION:-$(cache_value CMAKE_PROJECT_VERSION)}
download_url=$(cache_value HLASIVO_WEBVIEW2_DOWNLOAD_URL)
[ -n "$version" ] && [ -n "$download_url" ] || { echo "package.sh: $build/CMakeCache.txt lacks the version or HLASIVO_WEBVIEW2_DOWNLOAD_URL" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
for tool in makensis osslsigncode x86_64-w64-mingw32-strip zip python3; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/Hlasivo-$version
mkdir -p "$stage"
# strip writes SOURCE_DATE_EPOCH into the PE header; the build's own binary stays as it is.
x86_64-w64-mingw32-strip -o "$stage/hlasivo.exe" "$build/src/hlasivo.exe"
cp "$build/src/WebView2Loader.dll" "$stage/WebView2Loader.dll"
"$here/finalize.sh" "$stage/hlasivo.exe"
chmod 0755 "$stage/hlasivo.exe"
chmod 0644 "$stage/WebView2Loader.dll"
touch -d "@$SOURCE_DATE_EPOCH" "$stage/hlasivo.exe" "$stage/WebView2Loader.dll" "$stage"

setup=$out/Hlasivo-$version-setup.exe
rm -f "$setup"
# makensis's "$" is its variables' mark.
makensis -NOCONFIG -V2 -WX -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DSTAGE=$stage" "-DOUTFILE=$setup" "-DICON=$source_dir/icons/icon.ico" \
  "-DDOWNLOAD_URL=${download_url//\$/\$\$}" "-DFINALIZE=$here/finalize.sh" "$here/installer.nsi"
touch -d "@$SOURCE_DATE_EPOCH" "$setup"

zip_file=$out/Hlasivo-$version-windows-x64.zip
rm -f "$zip_file"
(cd "$work" && find "Hlasivo-$version" -type f | sort | zip -X -D -q "$zip_file" -@)
touch -d "@$SOURCE_DATE_EPOCH" "$zip_file"
echo "windows: $setup"
echo "windows: $zip_file"
