#!/usr/bin/env bash
# Builds the client against the bundled demo of the service (demo/, served over local HTTPS)
# and starts it. On a machine without a display it runs on a private Xvfb display instead,
# toggles mute and deafen once through the tray's menu, saves a screenshot and prints its path.
#
# The demo build lives in build/demo: its service host is localhost on a port chosen free once
# (chosen again when something else has taken it), and it trusts the demo's throw-away
# certificate for that host only (HLASIVO_DEV_TLS_CERT).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh

build=$root/build/demo
state=$build/demo-service
mkdir -p "$state"
pids=()
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

port_free() { node -e 'const s=require("net").createServer();s.once("error",()=>process.exit(1));s.listen({port:+process.argv[1],host:"127.0.0.1"},()=>s.close(()=>process.exit(0)))' "$1"; }
free_port() { node -e 'const s=require("net").createServer();s.listen({port:0,host:"127.0.0.1"},()=>{console.log(s.address().port);s.close()})'; }

port=$(sed -n 's/^HLASIVO_SERVICE_HOST:STRING=localhost:\([0-9]*\)$/\1/p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -z "$port" ] || ! port_free "$port"; then port=$(free_port); fi

# The demo's certificate is compiled into the client (trusted for the service host only).
if [ ! -s "$state/cert.pem" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$state/key.pem" \
    -out "$state/cert.pem" -days 365 -subj /CN=localhost -addext subjectAltName=DNS:localhost 2>/dev/null
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DHLASIVO_BUILD_TESTS=OFF \
  -DHLASIVO_SERVICE_HOST="localhost:$port" -DHLASIVO_DEV_TLS_CERT="$state/cert.pem" >/dev/null
cmake --build "$build" --target hlasivo -j "$(nproc)"


log=$state/service.log
: >"$log"
node demo/serve.mjs --port "$port" --cert "$state/cert.pem" --key "$state/key.pem" >>"$log" 2>&1 &
pids+=($!)

# Waits (at most $2 tenths of a second) for a line matching $1 in the service's log.
wait_log() {
  for _ in $(seq "$2"); do grep -q "$1" "$log" && return 0; sleep 0.1; done
  return 1
}
wait_log "demo service on" 100 || { cat "$log"; echo "run: the demo service did not start" >&2; exit 1; }

if [ -n "${DISPLAY:-}" ]; then
  "$build/src/hlasivo"
  exit $?
fi

# No display: a private one, with a window manager and a session bus for the tray.
work=$(mktemp -d "${TMPDIR:-/tmp}/hlasivo-run.XXXXXX")
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>"$work/dbus.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"

# Xvfb has no GPU: WebKitGTK's DMA-BUF renderer would leave the window blank in the screenshot.
WEBKIT_DISABLE_DMABUF_RENDERER=1 "$build/src/hlasivo" >"$work/client.log" 2>&1 &
client=$!
pids+=($client)
wait_log "page: \(ready\|partial\|no bridge\)" 600 || echo "run: the page did not report; the screenshot shows what there is" >&2

# The tray's menu asks the page to toggle mute and deafen, as a panel would on a click.
item=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ListNames | grep -o "org.kde.StatusNotifierItem-$client-[0-9]*" | head -n1 || true)
if [ -n "$item" ]; then
  layout=$(gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' || true)
  for label in "Ztlumit mikrofon" "Ztlumit zvuk"; do
    id=$(grep -o "([0-9]*, {'label': <'[^']*$label" <<<"$layout" | grep -o '^([0-9]*' | tr -d '(' || true)
    [ -n "$id" ] && gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.Event \
      "$id" "'clicked'" '<0>' 0 >/dev/null
  done
  wait_log "page: tray-deafen-toggle" 50 || echo "run: the page did not show the tray's toggles" >&2
else
  echo "run: the client shows no tray item" >&2
fi
sleep 1
shot=$build/screenshot.png
import -window root "$shot"
echo "screenshot: $shot"
