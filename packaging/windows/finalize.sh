#!/usr/bin/env bash
# Makes one Windows executable ready to ship, in place: its PE time stamp set to
# SOURCE_DATE_EPOCH, then, when HLASIVO_SIGN_CERT (a PKCS#12 file) and
# HLASIVO_SIGN_PASSWORD_FILE are set, an Authenticode signature (SHA-256, signing time
# SOURCE_DATE_EPOCH, no time-stamp server). package.sh runs it on hlasivo.exe; makensis runs
# it on the uninstaller before packing it and on the finished installer.
#   finalize.sh FILE
set -euo pipefail
file=${1:?usage: finalize.sh FILE}
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/pe_time.py" set "$file" "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must be set}"
if [ -n "${HLASIVO_SIGN_CERT:-}" ]; then
  # The password only ever goes from its file to osslsigncode.
  osslsigncode sign -pkcs12 "$HLASIVO_SIGN_CERT" -readpass "${HLASIVO_SIGN_PASSWORD_FILE:?}" \
    -h sha256 -n Hlasivo -time "$SOURCE_DATE_EPOCH" -in "$file" -out "$file.signed" >/dev/null
  mv -f "$file.signed" "$file"
fi
