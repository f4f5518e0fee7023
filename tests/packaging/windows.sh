#!/usr/bin/env bash
# The Windows packages that packaging/windows/package.sh wrote into OUT_DIR from BUILD_DIR:
# the zip's layout and fixed times, the same bytes from a second run, then under Wine (a private
# Xvfb display, a throw-away prefix) the installer's silent install, its shortcut, uninstall
# key, runtime detection and version blocks, the installed client's missing-runtime dialog,
# the wizard in three locales, the silent uninstall with and without the profile, and the three
# signatures of a run with a throw-away certificate.
#   tests/packaging/windows.sh OUT_DIR BUILD_DIR
# Needs what scripts/install-deps.sh installs (Wine, Xvfb, MinGW-w64, NSIS, osslsigncode, zip).
set -Eeuo pipefail
cd "$(dirname "$0")/../.."
# A step that fails outside a check ends the test; it says where.
trap 'echo "not ok - the test stopped at line $LINENO: $BASH_COMMAND"' ERR

# The whole test; called at the end, once the helper's source (helper_source) is defined.
main() {
out=$(realpath "${1:?usage: windows.sh OUT_DIR BUILD_DIR}")
build=$(realpath "${2:?usage: windows.sh OUT_DIR BUILD_DIR}")
passed=0 failed=0
check() {
  if [ "$1" -eq 0 ]; then echo "ok - $2"; passed=$((passed + 1))
  else echo "not ok - $2${3:+: $3}"; failed=$((failed + 1)); fi
}
# check_eq EXPECTED ACTUAL NAME
check_eq() { check "$([ "$1" = "$2" ] && echo 0 || echo 1)" "$3" "expected [$1], got [$2]"; }
bounded() { timeout --kill-after=10 "$@"; }
# 0 when the command succeeds, else 1 (for check).
status_of() { if "$@" >/dev/null 2>&1; then echo 0; else echo 1; fi; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=${HLASIVO_VERSION:-$(cache_value CMAKE_PROJECT_VERSION)}
download_url=$(cache_value HLASIVO_WEBVIEW2_DOWNLOAD_URL)
setup=$out/Hlasivo-$version-setup.exe
zip=$out/Hlasivo-$version-windows-x64.zip
for file in "$setup" "$zip"; do
  [ -f "$file" ] || { echo "not ok - $file exists (run packaging/windows/package.sh first)"; exit 1; }
done
pe_time() { python3 packaging/windows/pe_time.py get "$1"; }
# The packages' time is the one package.sh was given: the installer's PE time stamp.
epoch=$(pe_time "$setup")

work=$(mktemp -d /tmp/hlasivo-windows-test.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
cleanup() {
  if [ -d "$WINEPREFIX" ]; then bounded 30 wineserver -k >/dev/null 2>&1 || true; fi
  if [ -f "$work/xvfb.pid" ]; then kill "$(cat "$work/xvfb.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# ---------------------------------------------------------------- the zip, without Wine
unzipped=$work/zip
mkdir -p "$unzipped"
(cd "$unzipped" && unzip -q "$zip")
listing=$(python3 - "$zip" "$epoch" <<'EOF'
import calendar, sys, zipfile
epoch = int(sys.argv[2])
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    # A zip's times count in steps of two seconds: an odd SOURCE_DATE_EPOCH is one second off.
    fixed = abs(calendar.timegm(info.date_time + (0, 0, 0)) - epoch) <= 1
    print(info.filename, "fixed-time" if fixed else "time=%s" % (info.date_time,), "extra=%d" % len(info.extra))
EOF
)
expected="Hlasivo-$version/WebView2Loader.dll fixed-time extra=0
Hlasivo-$version/hlasivo.exe fixed-time extra=0"
check_eq "$expected" "$listing" "the zip holds exactly the two files in Hlasivo-$version/, sorted, at SOURCE_DATE_EPOCH, without extra fields"
zip_exe=$unzipped/Hlasivo-$version/hlasivo.exe
zip_dll=$unzipped/Hlasivo-$version/WebView2Loader.dll
check "$(status_of cmp "$zip_dll" "$build/src/WebView2Loader.dll")" "the zip's WebView2Loader.dll is the build's"
symbols=$(python3 - "$zip_exe" "$build/src/hlasivo.exe" <<'EOF'
import struct, sys
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    coff = struct.unpack_from("<I", data, 0x3C)[0] + 4
    sections = struct.unpack_from("<H", data, coff + 2)[0]
    table = coff + 20 + struct.unpack_from("<H", data, coff + 16)[0]
    names = [data[table + 40 * i : table + 40 * i + 8].rstrip(b"\0").decode() for i in range(sections)]
    symbols = struct.unpack_from("<I", data, coff + 12)[0]
    debug = [n for n in names if n.startswith((".debug", "/"))]
    print("stripped" if symbols == 0 and not debug else "symbols")
EOF
)
check_eq "stripped symbols" "$(echo $symbols)" "the shipped hlasivo.exe is stripped, the build's own binary is left as it was"
check_eq "$epoch $epoch" "$(pe_time "$zip_exe") $epoch" "the shipped hlasivo.exe and the installer carry SOURCE_DATE_EPOCH as PE time stamp"

# A second run with the same time gives the same bytes.
again=$work/again
if HLASIVO_VERSION=$version SOURCE_DATE_EPOCH=$epoch bash packaging/windows/package.sh "$build" "$again" >"$work/again.log" 2>&1; then
  check "$(($(status_of cmp "$setup" "$again/$(basename "$setup")") + $(status_of cmp "$zip" "$again/$(basename "$zip")")))" "a second run with the same SOURCE_DATE_EPOCH writes byte-identical installer and zip"
else
  check 1 "a second run with the same SOURCE_DATE_EPOCH writes byte-identical installer and zip" "$(tail -5 "$work/again.log")"
fi

# ---------------------------------------------------------------- Wine
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
echo $! >"$work/xvfb.pid"
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "not ok - Xvfb starts"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
if ! bounded 120 wine wineboot -i >"$work/wineboot.log" 2>&1; then
  echo "not ok - a Wine prefix is made: $(tail -5 "$work/wineboot.log")"; exit 1
fi
winpath() { bounded 60 wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { realpath -m "$(bounded 30 wine winepath -u "$1" 2>/dev/null | tr -d '\r')"; }
reg() { bounded 60 wine reg "$@" 2>/dev/null | tr -d '\r'; }

# The helper (its source at the end): reads shortcuts and version blocks, closes the client's
# dialog; the same source as a DLL stands in for the shell's link class and writes down every
# property the installer sets on the shortcut, which Wine's shell link would drop.
helper_src=$work/helper.c
helper_source >"$helper_src"
x86_64-w64-mingw32-gcc -O1 -municode -o "$work/helper.exe" "$helper_src" -lole32 -luuid -lshell32 -lversion
x86_64-w64-mingw32-gcc -O1 -DSTANDIN -shared -o "$work/standin.dll" "$helper_src" -lole32 -luuid -lshell32 -lpropsys
helper() { bounded 60 wine "$work/helper.exe" "$@" 2>/dev/null | tr -d '\r'; }
link_class='HKLM\Software\Classes\CLSID\{00021401-0000-0000-C000-000000000046}\InprocServer32'
system_link=$(reg query "$link_class" /ve | sed -n 's/.*REG_SZ *//p')
use_link_class() { reg add "$link_class" /ve /d "$1" /f >/dev/null; }
export HLASIVO_TEST_SHORTCUT_LOG
HLASIVO_TEST_SHORTCUT_LOG=$(winpath "$work/shortcut.log")

local_data_win=$(bounded 30 wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
local_data=$(unixpath "$local_data_win")
temp=$(unixpath "$(bounded 30 wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')")
programs=$(unixpath "$(bounded 30 wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs")
install_dir=$local_data/Programs/Hlasivo
install_dir_win="$local_data_win\\Programs\\Hlasivo"
shortcut=$programs/Hlasivo.lnk
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\app.hlasivo.desktop'
profile=$local_data/app.hlasivo.desktop
runtime_client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

# What the user's part of the prefix holds, but the temporary folder (the set-up log lives there).
drive_c=$WINEPREFIX/drive_c
snapshot() { (cd "$drive_c" && find . -path ./windows -prune -o -path "./${temp#"$drive_c"/}" -prune -o -print | LC_ALL=C sort); }

# The engine's profile as the client would have left it.
mkdir -p "$profile/EBWebView/Default"
echo '{}' >"$profile/EBWebView/Local State"
before=$(snapshot)

# Runs the installer (or an uninstaller) silently; the uninstaller hands over to a copy of
# itself and returns at once, so its end is awaited through what it removes.
install() { bounded 120 wine "$@" >/dev/null 2>&1; }
uninstall() {
  bounded 60 wine "$install_dir_win\\uninstall.exe" "$@" >/dev/null 2>&1 || return 1
  for _ in $(seq 300); do
    [ ! -e "$install_dir" ] && ! reg query "$key" >/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# ---- the silent install
use_link_class "$(winpath "$work/standin.dll")"
check "$(status_of install "$setup" /S)" "the installer runs silently with /S and ends with status 0"
use_link_class "$system_link"
check_eq "WebView2Loader.dll hlasivo.exe uninstall.exe" "$(ls "$install_dir" 2>/dev/null | LC_ALL=C sort | xargs)" \
  "the install folder (%LOCALAPPDATA%\\Programs\\Hlasivo) holds hlasivo.exe, WebView2Loader.dll and the uninstaller"
check "$(($(status_of cmp "$install_dir/hlasivo.exe" "$zip_exe") + $(status_of cmp "$install_dir/WebView2Loader.dll" "$zip_dll")))" "the installed files are the zip's (the stripped client and the build's loader)"

# ---- the Start-menu shortcut and its application identifier
check "$([ -f "$shortcut" ] && echo 0 || echo 1)" "the per-user Start-menu shortcut Hlasivo.lnk exists"
link=$(helper appid "$(winpath "$shortcut")")
check_eq "target=$install_dir_win\\hlasivo.exe" "$(grep '^target=' <<<"$link")" "the shortcut starts the installed hlasivo.exe"
# What the installer asked of the shell's link object: the property, committed, the link saved.
recorded=$(grep -E '^(SetValue|Commit|Save \(loaded)' "$work/shortcut.log" 2>/dev/null | sed 's/ 0x00000000$//' | xargs -d '\n' printf '%s|')
check_eq "SetValue {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3},5 vt=31 app.hlasivo.desktop|Commit|Save (loaded file)|" "$recorded" \
  "the shortcut gets System.AppUserModel.ID = app.hlasivo.desktop (a string), committed and saved"
if grep -q '^appid=' <<<"$link"; then
  check_eq "appid=app.hlasivo.desktop" "$(grep '^appid=' <<<"$link")" "the saved shortcut carries the application identifier"
elif python3 -c 'import sys; sys.exit("app.hlasivo.desktop".encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$shortcut"; then
  check 0 "the saved shortcut's bytes carry the application identifier (UTF-16)"
else
  echo "# Wine's shell link keeps no properties ($(grep '^appid' <<<"$link")); the stand-in's record above is what is checked"
fi

# ---- the uninstall key
values=$(reg query "$key" | sed -n 's/^ *\([A-Za-z]*\) *\(REG_[A-Z]*\) *\(.*\)$/\1 \2 \3/p' | LC_ALL=C sort)
sizes=$(($(stat -c %s "$install_dir"/* | paste -sd+)))
estimated=$(printf '%d' "$(sed -n 's/^EstimatedSize REG_DWORD //p' <<<"$values")")
check "$([ "$estimated" -ge $((sizes / 1024 - 2)) ] && [ "$estimated" -le $((sizes / 1024 + 2)) ] && echo 0 || echo 1)" \
  "EstimatedSize is the installed size in KiB (within 2 KiB)" "$estimated KiB for $sizes bytes"
while IFS='|' read -r name type value; do
  check_eq "$name $type $value" "$(grep "^$name " <<<"$values")" "the uninstall key's $name"
done <<EOF
DisplayName|REG_SZ|Hlasivo
DisplayVersion|REG_SZ|$version
Publisher|REG_SZ|hlasivo
DisplayIcon|REG_SZ|$install_dir_win\\hlasivo.exe,0
InstallLocation|REG_SZ|$install_dir_win
UninstallString|REG_SZ|"$install_dir_win\\uninstall.exe"
QuietUninstallString|REG_SZ|"$install_dir_win\\uninstall.exe" /S
NoModify|REG_DWORD|0x1
NoRepair|REG_DWORD|0x1
EOF
check_eq "10" "$(wc -l <<<"$values" | tr -d ' ')" "the uninstall key holds those ten values and no others"

# ---- no runtime: said, with the download address, and installed anyway
setup_log=$temp/Hlasivo-setup.log
log_text=$(tr -d '\r' <"$setup_log" 2>/dev/null || true)
check "$(grep -qxF "WebView2 runtime: not found; download: $download_url" <<<"$log_text" && [ "$(tail -1 <<<"$log_text")" = done ] && echo 0 || echo 1)" \
  "without a WebView2 runtime the installer says so with the build's download address and installs to the end" \
  "$log_text"

# ---- the installed client without a runtime: the missing-runtime dialog, status 101
(cd "$install_dir" && exec timeout --kill-after=10 90 wine ./hlasivo.exe >"$work/client.out" 2>"$work/client.err") &
client=$!
dialog=$(helper dismiss-error hlasivo.exe 60000)
status=0
wait "$client" || status=$?
check "$(grep -qF "$download_url" <<<"$dialog" && echo 0 || echo 1)" "the installed client shows the missing-runtime dialog with the download address" "$dialog"
check_eq 101 "$status" "the installed client ends with status 101 after OK"

# ---- version blocks of the installer and the uninstaller
for file in "$setup" "$install_dir/uninstall.exe"; do
  block=$(helper version "$(winpath "$file")")
  expected=""
  for lang in 0405 0409; do
    description="Hlasivo Setup"
    [ "$lang" = 0405 ] && description="Instalace programu Hlasivo"
    expected+="$lang fixed-file=$version.0
$lang fixed-product=$version.0
$lang ProductName=Hlasivo
$lang CompanyName=hlasivo
$lang FileDescription=$description
$lang FileVersion=$version
$lang ProductVersion=$version
$lang LegalCopyright=© hlasivo
"
  done
  check_eq "$(printf '%s' "$expected")" "$block" "$(basename "$file")'s version blocks in Czech and English"
done

# ---- runtime detection: Microsoft's three registry places of the runtime's version
while IFS='|' read -r place value expected; do
  root=HKCU\\Software
  case "$place" in
    machine) root=HKLM\\SOFTWARE ;;
    machine-32) root=HKLM\\SOFTWARE\\WOW6432Node ;;
  esac
  [ "$place" = none ] || reg add "$root\\$runtime_client" /v pv /d "$value" /f >/dev/null
  install "$setup" /S
  found=$(sed -n 's/^WebView2 runtime: \([a-z ]*\).*/\1/p' "$setup_log" | sed 's/ *$//')
  [ "$place" = none ] || reg delete "$root\\$runtime_client" /f >/dev/null
  check_eq "$expected" "$found" "runtime detection: $place ${value:-(empty)}"
done <<'EOF'
none||not found
user|0.0.0.0|not found
user||not found
user|131.0.2903.112|found
machine-32|131.0.2903.112|found
machine-32|0.0.0.0|not found
machine|131.0.2903.112|found
EOF

# ---- interactively: the wizard in the system's language (English where it is not Czech), the
# missing runtime told in a message box with the download address, the client started at the end
setup_image=$(basename "$setup")
while IFS='|' read -r lang finish message; do
  env LANG="$lang" LC_ALL="$lang" timeout --kill-after=10 120 wine "$setup" >/dev/null 2>&1 &
  installer=$!
  steps=""
  helper press "$setup_image" Hlasivo 1 30000 >/dev/null && steps+="welcome "
  helper press "$setup_image" 'Programs\Hlasivo' 1 30000 >/dev/null && steps+="folder "
  shown=$(helper press "$setup_image" "$download_url" 1 60000) && steps+="message "
  helper press "$setup_image" "$finish" 1 60000 >/dev/null && steps+="finish "
  helper dismiss-error hlasivo.exe 60000 >/dev/null && helper wait-gone hlasivo.exe 30000 >/dev/null && steps+="client"
  status=0
  wait "$installer" || status=$?
  check_eq "welcome folder message finish client 0" "$steps $status" \
    "$lang: the installer's pages, its message, Finish starting the client, status 0"
  check "$(grep -qF "$message" <<<"$shown" && echo 0 || echo 1)" "$lang: the missing runtime is told in the system's language" "$shown"
done <<'EOF'
cs_CZ.UTF-8|&Spustit program Hlasivo|V tomto počítači chybí běhové prostředí Microsoft Edge WebView2
en_US.UTF-8|&Run Hlasivo|The Microsoft Edge WebView2 Runtime is not installed on this computer
de_DE.UTF-8|&Run Hlasivo|The Microsoft Edge WebView2 Runtime is not installed on this computer
EOF

# ---- the silent uninstall: everything but the profile goes
check "$(status_of uninstall /S)" "the uninstaller runs silently with /S and removes the install folder and the key"
check "$([ ! -e "$shortcut" ] && echo 0 || echo 1)" "the uninstaller removes the shortcut"
check "$([ -f "$profile/EBWebView/Local State" ] && echo 0 || echo 1)" "the uninstaller leaves the engine's profile folder without /REMOVEPROFILE"
left=$(diff <(echo "$before") <(snapshot) || true)
check "$([ -z "$left" ] && echo 0 || echo 1)" "after the uninstall the prefix holds what it held before the install" "$left"

# ---- /REMOVEPROFILE removes the profile too
install "$setup" /S
check "$(status_of uninstall /S /REMOVEPROFILE)" "the uninstaller with /S /REMOVEPROFILE removes the install folder and the key"
check "$([ ! -e "$profile" ] && echo 0 || echo 1)" "/REMOVEPROFILE removes the engine's profile folder"
left=$(diff <(echo "$before" | grep -v '^\./users/[^/]*/AppData/Local/app\.hlasivo\.desktop') <(snapshot) || true)
check "$([ -z "$left" ] && echo 0 || echo 1)" "after that uninstall only the profile is gone from what the prefix held" "$left"

# ---------------------------------------------------------------- signing
sign=$work/sign
mkdir -p "$sign"
password=$(openssl rand -hex 16)
printf '%s\n' "$password" >"$sign/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$sign/key.pem" -out "$sign/cert.pem" -days 2 \
  -subj "/CN=Hlasivo throw-away signing" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
openssl pkcs12 -export -inkey "$sign/key.pem" -in "$sign/cert.pem" -out "$sign/cert.pfx" -passout "file:$sign/password"
signed=$work/signed
sign_status=0
HLASIVO_VERSION=$version SOURCE_DATE_EPOCH=$epoch bash packaging/windows/package.sh "$build" "$signed" \
  --sign "$sign/cert.pfx" "$sign/password" >"$sign/log" 2>&1 || sign_status=$?
check "$sign_status" "package.sh --sign builds the packages" "$(tail -5 "$sign/log")"
check "$(grep -qF "$password" "$sign/log" && echo 1 || echo 0)" "signing prints no password"
verify() { osslsigncode verify -CAfile "$sign/cert.pem" -in "$1" >"$sign/verify.log" 2>&1 && grep -q 'Message digest algorithm  : SHA256' "$sign/verify.log"; }
check "$((1 - $(status_of verify "$setup")))" "the unsigned installer carries no signature"
mkdir -p "$sign/zip" && (cd "$sign/zip" && unzip -q "$signed/$(basename "$zip")")
signed_dir=$local_data/Signed
install "$signed/$(basename "$setup")" /S "/D=$local_data_win\\Signed"
for file in "$signed/$(basename "$setup")" "$sign/zip/Hlasivo-$version/hlasivo.exe" "$signed_dir/hlasivo.exe" "$signed_dir/uninstall.exe"; do
  check "$(status_of verify "$file")" "signed with SHA-256: ${file#"$work"/}" "$(tail -3 "$sign/verify.log")"
done

# Installing again without /D goes where the last install went (here the signed one's folder).
install "$setup" /S
check "$(status_of cmp "$signed_dir/hlasivo.exe" "$zip_exe")" "installing again goes to the folder of the last install"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
}

# The test helper, built for Windows at test time.
helper_source() {
  cat <<'HELPER'
// Test helper for the installer under Wine, built at test time with MinGW-w64.
//   helper.exe appid LNK                 prints the shortcut's target and System.AppUserModel.ID
//   helper.exe version FILE              prints the version block: fixed versions and every string
//   helper.exe dismiss-error IMAGE MS    waits for the task dialog "Error" of the process running
//                                        IMAGE, prints its texts and presses OK
//   helper.exe wait-gone IMAGE MS        waits until no process runs IMAGE
//   helper.exe press IMAGE TEXTS ID MS   waits for a window of the process running IMAGE that shows
//                                        one of TEXTS (separated by "|") and has an enabled button
//                                        ID, prints its texts and presses the button
// Built with -DSTANDIN -shared it is a stand-in for the shell's link class: each object wraps
// the system's own, and its IPropertyStore writes every SetValue and Commit to the file named
// by HLASIVO_TEST_SHORTCUT_LOG (what Wine's shell link would drop).
#define COBJMACROS
#define INITGUID
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <propsys.h>
#include <tlhelp32.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#ifdef STANDIN
typedef HRESULT(WINAPI* GetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT(STDMETHODCALLTYPE* QueryFn)(IUnknown*, REFIID, void**);

static void record(const char* fmt, ...) {
  char path[MAX_PATH];
  if (!GetEnvironmentVariableA("HLASIVO_TEST_SHORTCUT_LOG", path, MAX_PATH)) return;
  FILE* f = fopen(path, "ab");
  if (!f) return;
  va_list args;
  va_start(args, fmt);
  vfprintf(f, fmt, args);
  va_end(args);
  fclose(f);
}

// The recording property store handed out for the link.
typedef struct {
  IPropertyStore store;
  LONG refs;
} Store;

static HRESULT STDMETHODCALLTYPE SQueryInterface(IPropertyStore* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IPropertyStore)) {
    *out = self;
    IPropertyStore_AddRef(self);
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE SAddRef(IPropertyStore* self) { return InterlockedIncrement(&((Store*)self)->refs); }
static ULONG STDMETHODCALLTYPE SRelease(IPropertyStore* self) {
  ULONG n = InterlockedDecrement(&((Store*)self)->refs);
  if (!n) HeapFree(GetProcessHeap(), 0, self);
  return n;
}
static HRESULT STDMETHODCALLTYPE SGetCount(IPropertyStore* self, DWORD* n) { *n = 0; return S_OK; }
static HRESULT STDMETHODCALLTYPE SGetAt(IPropertyStore* self, DWORD i, PROPERTYKEY* key) { return E_INVALIDARG; }
static HRESULT STDMETHODCALLTYPE SGetValue(IPropertyStore* self, REFPROPERTYKEY key, PROPVARIANT* v) {
  PropVariantInit(v);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE SSetValue(IPropertyStore* self, REFPROPERTYKEY key, REFPROPVARIANT v) {
  const GUID* g = &key->fmtid;
  char value[512] = "";
  if (v->vt == VT_LPWSTR && v->pwszVal) WideCharToMultiByte(CP_UTF8, 0, v->pwszVal, -1, value, sizeof value, NULL, NULL);
  record("SetValue {%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X},%lu vt=%d %s\n", g->Data1, g->Data2, g->Data3,
         g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6], g->Data4[7],
         key->pid, v->vt, value);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE SCommit(IPropertyStore* self) {
  record("Commit\n");
  return S_OK;
}
static IPropertyStoreVtbl storeVtbl = {SQueryInterface, SAddRef, SRelease, SGetCount, SGetAt, SGetValue, SSetValue, SCommit};

// The system's link object, with the QueryInterface of its interfaces replaced so that
// IPropertyStore is the recording one.
static QueryFn linkQuery, fileQuery;
typedef HRESULT(STDMETHODCALLTYPE* SaveFn)(IPersistFile*, LPCOLESTR, BOOL);
static SaveFn fileSave;

static HRESULT STDMETHODCALLTYPE saveHook(IPersistFile* self, LPCOLESTR name, BOOL remember) {
  HRESULT hr = fileSave(self, name, remember);
  record("Save %ls 0x%08lx\n", name ? name : L"(loaded file)", hr);
  return hr;
}

static HRESULT hooked(QueryFn original, IUnknown* self, REFIID iid, void** out) {
  if (!IsEqualIID(iid, &IID_IPropertyStore)) return original(self, iid, out);
  Store* store = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *store);
  store->store.lpVtbl = &storeVtbl;
  store->refs = 1;
  *out = store;
  record("QueryInterface IPropertyStore\n");
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE linkHook(IUnknown* self, REFIID iid, void** out) { return hooked(linkQuery, self, iid, out); }
static HRESULT STDMETHODCALLTYPE fileHook(IUnknown* self, REFIID iid, void** out) { return hooked(fileQuery, self, iid, out); }

static void patch(IUnknown* object, int index, void** original, void* hook) {
  void** vtbl = *(void***)object;
  if (vtbl[index] == hook) return;
  DWORD old = 0;
  VirtualProtect(vtbl + index, sizeof(void*), PAGE_READWRITE, &old);
  *original = vtbl[index];
  vtbl[index] = hook;
  VirtualProtect(vtbl + index, sizeof(void*), old, &old);
}

typedef struct {
  IClassFactory factory;
} Factory;
static HRESULT STDMETHODCALLTYPE FQueryInterface(IClassFactory* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IClassFactory)) { *out = self; return S_OK; }
  *out = NULL;
  return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE FAddRef(IClassFactory* self) { return 2; }
static ULONG STDMETHODCALLTYPE FRelease(IClassFactory* self) { return 1; }
static HRESULT STDMETHODCALLTYPE FCreateInstance(IClassFactory* self, IUnknown* outer, REFIID iid, void** out) {
  *out = NULL;
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  GetClassObjectFn get = (GetClassObjectFn)(void*)GetProcAddress(shell, "DllGetClassObject");
  IClassFactory* real = NULL;
  HRESULT hr = get ? get(&CLSID_ShellLink, &IID_IClassFactory, (void**)&real) : E_FAIL;
  if (FAILED(hr)) return hr;
  IUnknown* link = NULL;
  hr = IClassFactory_CreateInstance(real, outer, &IID_IShellLinkW, (void**)&link);
  IClassFactory_Release(real);
  if (FAILED(hr)) return hr;
  IUnknown* file = NULL;
  if (SUCCEEDED(IUnknown_QueryInterface(link, &IID_IPersistFile, (void**)&file))) {
    patch(file, 0, (void**)&fileQuery, (void*)fileHook);
    patch(file, 6, (void**)&fileSave, (void*)saveHook);
    IUnknown_Release(file);
  }
  patch(link, 0, (void**)&linkQuery, (void*)linkHook);
  record("CreateInstance\n");
  hr = IUnknown_QueryInterface(link, iid, out);
  IUnknown_Release(link);
  return hr;
}
static HRESULT STDMETHODCALLTYPE FLockServer(IClassFactory* self, BOOL lock) { return S_OK; }
static IClassFactoryVtbl factoryVtbl = {FQueryInterface, FAddRef, FRelease, FCreateInstance, FLockServer};
static Factory factory = {{&factoryVtbl}};

__declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!IsEqualCLSID(clsid, &CLSID_ShellLink)) return CLASS_E_CLASSNOTAVAILABLE;
  return FQueryInterface(&factory.factory, iid, out);
}
__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow(void) { return S_FALSE; }

#else

static const PROPERTYKEY kAppId = {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

static int appId(const wchar_t* lnk) {
  IShellLinkW* link = NULL;
  IPersistFile* file = NULL;
  IPropertyStore* store = NULL;
  HRESULT hr = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void**)&link);
  if (SUCCEEDED(hr)) hr = IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void**)&file);
  if (SUCCEEDED(hr)) hr = IPersistFile_Load(file, lnk, STGM_READ);
  if (FAILED(hr)) { printf("error=load 0x%08lx\n", hr); return 1; }
  wchar_t target[MAX_PATH] = L"";
  IShellLinkW_GetPath(link, target, MAX_PATH, NULL, 0);
  printf("target=%ls\n", target);
  hr = IShellLinkW_QueryInterface(link, &IID_IPropertyStore, (void**)&store);
  PROPVARIANT value;
  PropVariantInit(&value);
  if (SUCCEEDED(hr)) hr = IPropertyStore_GetValue(store, &kAppId, &value);
  if (FAILED(hr)) printf("appid-error=0x%08lx\n", hr);
  else if (value.vt == VT_LPWSTR) printf("appid=%ls\n", value.pwszVal);
  else printf("appid-type=%d\n", value.vt);
  return 0;
}

// Each language's version block (NSIS writes one resource per language).
static BOOL CALLBACK versionOfLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
  HRSRC found = FindResourceExW(module, type, name, language);
  DWORD size = found ? SizeofResource(module, found) : 0;
  void* raw = size ? LockResource(LoadResource(module, found)) : NULL;
  if (!raw) return TRUE;
  // VerQueryValue may write into the block, so it gets a copy.
  BYTE* data = calloc(1, size * 2);
  memcpy(data, raw, size);
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT len = 0;
  if (VerQueryValueW(data, L"\\", (void**)&fixed, &len) && fixed)
    printf("%04x fixed-file=%u.%u.%u.%u\n%04x fixed-product=%u.%u.%u.%u\n", language, HIWORD(fixed->dwFileVersionMS),
           LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), language,
           HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
           LOWORD(fixed->dwProductVersionLS));
  WORD* translations = NULL;
  if (!VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void**)&translations, &len)) len = 0;
  static const wchar_t* keys[] = {L"ProductName", L"CompanyName", L"FileDescription",
                                  L"FileVersion", L"ProductVersion", L"LegalCopyright"};
  for (UINT t = 0; t < len / 4; ++t) {
    for (int k = 0; k < 6; ++k) {
      wchar_t query[128];
      swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[2 * t], translations[2 * t + 1], keys[k]);
      wchar_t* value = NULL;
      UINT n = 0;
      char utf8[512] = "";
      if (!VerQueryValueW(data, query, (void**)&value, &n) || !value) continue;
      WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, NULL, NULL);
      printf("%04x %ls=%s\n", translations[2 * t], keys[k], utf8);
    }
  }
  free(data);
  return TRUE;
}

static int version(const wchar_t* path) {
  HMODULE module = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) { printf("error=cannot load\n"); return 1; }
  EnumResourceLanguagesW(module, (LPCWSTR)RT_VERSION, MAKEINTRESOURCEW(1), versionOfLanguage, 0);
  FreeLibrary(module);
  return 0;
}

// Whether the window belongs to a process whose executable's path ends in `image`.
static BOOL ownedByImage(HWND hwnd, const wchar_t* image) {
  DWORD pid = 0, n = MAX_PATH;
  wchar_t path[MAX_PATH] = L"";
  GetWindowThreadProcessId(hwnd, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return FALSE;
  QueryFullProcessImageNameW(process, 0, path, &n);
  CloseHandle(process);
  size_t plen = wcslen(path), ilen = wcslen(image);
  return plen >= ilen && !_wcsicmp(path + plen - ilen, image);
}

typedef struct {
  const wchar_t* image;
  HWND found;
} Search;

static BOOL CALLBACK findDialog(HWND hwnd, LPARAM param) {
  Search* s = (Search*)param;
  wchar_t cls[64] = L"", title[64] = L"";
  GetClassNameW(hwnd, cls, 64);
  GetWindowTextW(hwnd, title, 64);
  if (wcscmp(cls, L"#32770") || wcscmp(title, L"Error")) return TRUE;
  if (!ownedByImage(hwnd, s->image)) return TRUE;
  s->found = hwnd;
  return FALSE;
}

static BOOL CALLBACK pressOk(HWND child, LPARAM param) {
  wchar_t cls[64] = L"", text[1024] = L"";
  GetClassNameW(child, cls, 64);
  SendMessageW(child, WM_GETTEXT, 1024, (LPARAM)text);
  char utf8[2048] = "";
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  printf("[%ls] %s\n", cls, utf8);
  if (!wcscmp(cls, L"Button") && !wcscmp(text, L"OK")) *(HWND*)param = child;
  return TRUE;
}

static int dismissError(const wchar_t* image, int milliseconds) {
  Search s = {image, NULL};
  for (int waited = 0; !s.found && waited < milliseconds; waited += 100) {
    EnumWindows(findDialog, (LPARAM)&s);
    if (!s.found) Sleep(100);
  }
  if (!s.found) { printf("error=no dialog\n"); return 1; }
  Sleep(300);
  HWND ok = NULL;
  EnumChildWindows(s.found, pressOk, (LPARAM)&ok);
  if (!ok) { printf("error=no OK button\n"); return 1; }
  PostMessageW(ok, BM_CLICK, 0, 0);
  return 0;
}

typedef struct {
  const wchar_t* image;
  const wchar_t* texts;
  int id;
  BOOL shown;
  HWND button;
  char dump[8192];
} Press;

static BOOL CALLBACK pressChild(HWND child, LPARAM param) {
  Press* p = (Press*)param;
  if (!IsWindowVisible(child)) return TRUE;
  wchar_t cls[64] = L"", text[1024] = L"";
  GetClassNameW(child, cls, 64);
  SendMessageW(child, WM_GETTEXT, 1024, (LPARAM)text);
  if (text[0]) {
    char utf8[2048] = "";
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    size_t used = strlen(p->dump);
    snprintf(p->dump + used, sizeof p->dump - used, "%s\n", utf8);
  }
  for (const wchar_t* t = p->texts; *t;) {
    const wchar_t* end = wcschr(t, L'|');
    size_t n = end ? (size_t)(end - t) : wcslen(t);
    wchar_t want[256] = L"";
    wcsncpy(want, t, n < 255 ? n : 255);
    if (want[0] && wcsstr(text, want)) p->shown = TRUE;
    t += n + (end ? 1 : 0);
  }
  if (!wcscmp(cls, L"Button") && GetDlgCtrlID(child) == p->id && IsWindowEnabled(child)) p->button = child;
  return TRUE;
}

static BOOL CALLBACK pressTop(HWND hwnd, LPARAM param) {
  Press* p = (Press*)param;
  if (!IsWindowVisible(hwnd) || !ownedByImage(hwnd, p->image)) return TRUE;
  p->shown = FALSE;
  p->button = NULL;
  p->dump[0] = 0;
  EnumChildWindows(hwnd, pressChild, param);
  return !(p->shown && p->button);
}

static int press(const wchar_t* image, const wchar_t* texts, int id, int milliseconds) {
  Press p = {image, texts, id, FALSE, NULL, ""};
  for (int waited = 0; waited < milliseconds; waited += 100) {
    EnumWindows(pressTop, (LPARAM)&p);
    if (p.shown && p.button) break;
    Sleep(100);
  }
  if (!p.shown || !p.button) { printf("error=no such window\n"); return 1; }
  printf("%s", p.dump);
  Sleep(200);
  PostMessageW(p.button, BM_CLICK, 0, 0);
  return 0;
}

static BOOL running(const wchar_t* image) {
  BOOL found = FALSE;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry = {sizeof entry};
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    found = !_wcsicmp(entry.szExeFile, image);
  CloseHandle(snapshot);
  return found;
}

static int waitGone(const wchar_t* image, int milliseconds) {
  for (int waited = 0; running(image); waited += 100) {
    if (waited >= milliseconds) { printf("error=still running\n"); return 1; }
    Sleep(100);
  }
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  CoInitialize(NULL);
  if (argc == 3 && !wcscmp(argv[1], L"appid")) return appId(argv[2]);
  if (argc == 3 && !wcscmp(argv[1], L"version")) return version(argv[2]);
  if (argc == 4 && !wcscmp(argv[1], L"wait-gone")) return waitGone(argv[2], _wtoi(argv[3]));
  if (argc == 6 && !wcscmp(argv[1], L"press")) return press(argv[2], argv[3], _wtoi(argv[4]), _wtoi(argv[5]));
  if (argc == 4 && !wcscmp(argv[1], L"dismiss-error")) return dismissError(argv[2], _wtoi(argv[3]));
  return 2;
}
#endif
HELPER
}

main "$@"
