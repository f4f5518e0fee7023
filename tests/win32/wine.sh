#!/usr/bin/env bash
# The Wine stage of the Windows client's tests. One private Xvfb display and one throw-away
# Wine prefix (a virtual desktop, unmanaged windows, no Mono or Gecko) serve the cases of a run:
#   wine.sh setup | cleanup | missing_runtime | resources | standin | standin_144 | standin_192
# Expects HLASIVO_WINE_WORK, HLASIVO_BUILD, HLASIVO_SOURCE, HLASIVO_LOADER, HLASIVO_DOWNLOAD_URL.
set -euo pipefail
work=${HLASIVO_WINE_WORK:?}
build=${HLASIVO_BUILD:?}
source_dir=${HLASIVO_SOURCE:?}
state=$work/state

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64

# Runs a command with a time limit, so that no wait is unbounded.
bounded() { timeout --kill-after=10 "$@"; }

setup() {
  cleanup_quiet
  mkdir -p "$work"
  # A free display, chosen by Xvfb itself; its PID is kept to stop exactly this server.
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  echo $! >"$work/xvfb.pid"
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
  bounded 120 wine wineboot -i >"$work/wineboot.log" 2>&1
  local reg=(bounded 30 wine reg add)
  # A virtual desktop (its own taskbar takes part of the screen), windows the X server does not manage.
  "${reg[@]}" 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  "${reg[@]}" 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 2560x1600 /f >/dev/null
  "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
  # The stand-in URL opener: https addresses go to the probe, which writes them down.
  mkdir -p "$work/bin"
  cp "$build/tests/win32/hlasivo_probe.exe" "$work/bin/"
  local probe
  probe=$(bounded 30 wine winepath -w "$work/bin/hlasivo_probe.exe" 2>/dev/null | tr -d '\r')
  for scheme in http https; do
    "${reg[@]}" "HKCR\\$scheme\\shell\\open\\command" /ve /d "\"$probe\" record-url \"%1\"" /f >/dev/null
  done
  bounded 60 wineserver -w || true
  echo "setup: display $DISPLAY, prefix $WINEPREFIX"
}

cleanup_quiet() {
  if [ -d "$work/prefix" ]; then bounded 30 wineserver -k >/dev/null 2>&1 || true; fi
  if [ -f "$work/xvfb.pid" ]; then kill "$(cat "$work/xvfb.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}

enter() {
  [ -s "$work/display" ] || { echo "no Wine set-up"; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
}

# A folder holding the client with the given WebView2Loader.dll beside it.
client_folder() {
  local name=$1 loader=$2
  local dir=$work/$name
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$build/src/hlasivo.exe" "$dir/"
  [ -n "$loader" ] && cp "$loader" "$dir/WebView2Loader.dll"
  echo "$dir"
}

screenshot() {
  command -v import >/dev/null 2>&1 && import -display "$DISPLAY" -window root "$work/$1.png" 2>/dev/null &&
    echo "screenshot kept: $work/$1.png" || true
}

missing_runtime() {
  enter
  local dir
  dir=$(client_folder missing-runtime "$HLASIVO_LOADER")
  : >"$dir/opened-urls.txt"
  local url_log_win
  url_log_win=$(bounded 30 wine winepath -w "$dir/opened-urls.txt" | tr -d '\r')
  # The opener started by the client inherits this: where it writes down the address.
  export HLASIVO_TEST_URL_LOG=$url_log_win
  (cd "$dir" && exec wine ./hlasivo.exe >"$dir/stdout.txt" 2>"$dir/stderr.txt") &
  local client=$!
  local failed=0
  bounded 120 wine "$work/bin/hlasivo_probe.exe" missing-runtime hlasivo.exe "$HLASIVO_DOWNLOAD_URL" "$url_log_win" ||
    { failed=1; screenshot missing-runtime; }
  local status=0
  bounded 60 tail --pid="$client" -f /dev/null || true
  wait "$client" || status=$?
  local passed=0
  if [ "$status" -eq 101 ]; then echo "ok - the process ends with status 101"; passed=$((passed + 1));
  else echo "not ok - the process ends with status 101 (got $status)"; failed=$((failed + 1)); fi
  if grep -q "Could not find the webview runtime, make sure it is installed" "$dir/stderr.txt"; then
    echo "ok - the creation error is reported"; passed=$((passed + 1))
  else echo "not ok - the creation error is reported: $(cat "$dir/stderr.txt")"; failed=$((failed + 1)); fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

resources() {
  enter
  local exe ico manifest
  exe=$(bounded 30 wine winepath -w "$build/src/hlasivo.exe" | tr -d '\r')
  ico=$(bounded 30 wine winepath -w "$source_dir/icons/icon.ico" | tr -d '\r')
  manifest=$(bounded 30 wine winepath -w "$source_dir/host/win32/app.manifest" | tr -d '\r')
  bounded 120 wine "$work/bin/hlasivo_probe.exe" resources "$exe" "$ico" "$manifest"
}

# The client on the stand-in engine at a display scale of DPI (96 or 144): at 96 the whole
# driver, at another scale the window's geometry and quitting.
standin() {
  enter
  local dpi=${1:-96} mode=${2:-}
  bounded 30 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  bounded 30 wineserver -k >/dev/null 2>&1 || true
  # The taskbar up first, so that the work area the client centres in excludes it.
  (exec wine "$work/bin/hlasivo_probe.exe" hold-desktop >"$work/holder.txt" 2>/dev/null) &
  local holder=$!
  for _ in $(seq 300); do [ -s "$work/holder.txt" ] && break; sleep 0.1; done
  cat "$work/holder.txt"
  local dir logo scripts
  dir=$(client_folder standin "$build/tests/win32/WebView2Loader.dll")
  logo=$(bounded 30 wine winepath -w "$source_dir/web/logo.png" | tr -d '\r')
  # Where the driver writes the start-up scripts the client registered (the whole run only),
  # for the frame test (document_scripts).
  scripts=$(bounded 30 wine winepath -w "$work/init-scripts.json" | tr -d '\r')
  # The run at another scale starts with a notification area that refuses the icon, on an
  # engine older than the filter by request source.
  (cd "$dir"
   if [ -n "$mode" ]; then export HLASIVO_STANDIN_TRAY_REFUSE=1 HLASIVO_STANDIN_OLD_RUNTIME=1; fi
   exec wine ./hlasivo.exe >"$dir/stdout.txt" 2>"$dir/stderr.txt") &
  local client=$!
  local failed=0
  bounded 180 wine "$build/tests/win32/hlasivo_standin_driver.exe" "$logo" "$scripts" $mode ||
    { failed=1; screenshot "standin-$dpi"; }
  local status=0
  bounded 30 tail --pid="$client" -f /dev/null || true
  if kill -0 "$client" 2>/dev/null; then
    echo "not ok - the client ends after quit"; failed=1
    kill "$client" 2>/dev/null || true
  fi
  wait "$client" || status=$?
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  if [ "$status" -eq 0 ]; then echo "ok - quit ends the client with status 0"
  else echo "not ok - quit ends the client with status 0 (got $status)"; cat "$dir/stderr.txt"; failed=1; fi
  [ "$failed" -eq 0 ]
}

case "${1:-}" in
  setup) setup ;;
  cleanup) cleanup_quiet ;;
  missing_runtime) missing_runtime ;;
  resources) resources ;;
  standin) standin 96 ;;
  standin_144) standin 144 window-only ;;
  standin_192) standin 192 window-only ;;
  *) echo "usage: wine.sh setup|cleanup|missing_runtime|resources" >&2; exit 2 ;;
esac
