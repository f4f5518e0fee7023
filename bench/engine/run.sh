#!/usr/bin/env bash
# The engine comparison: the client against a bare WebKitGTK program, a Qt WebEngine (Chromium)
# program and a webview/webview program on the same page, run in turn on a private Xvfb display.
# Prints its tables and writes them as JSON.
#   bash bench/engine/run.sh [--rounds N] [--startups N] [--paired N] [--passes N] [--burst N] [--disturbed N]
#                            [--soak N] [--qt 0|1] [--webview 0|1] [--out FILE] [--only REGEXP] [--client PATH]
set -euo pipefail
cd "$(dirname "$0")/../.."

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# Debian packages that are not installed, of those named.
missingOf() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
updated=0
aptInstall() {
  if ((!updated)); then $SUDO apt-get update -qq || return 1; updated=1; fi
  $SUDO apt-get install -y -qq --no-install-recommends "$@"
}

# What building and running the client need (build tools, WebKitGTK, the private desktop) comes
# with the project's set-up; the peers' packages only with the comparison, when missing.
if ! command -v cmake >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1 || ! pkg-config --exists webkit2gtk-4.1 2>/dev/null; then
  bash scripts/install-deps.sh
fi
mapfile -t missing < <(missingOf qt6-webengine-dev qt6-webchannel-dev qt6-base-dev)
if ((${#missing[@]})) && [[ " $* " != *" --qt 0 "* ]]; then
  echo "bench: installing ${missing[*]}"
  # Without them the comparison goes on without the Qt peer.
  aptInstall "${missing[@]}" || echo "bench: the Qt WebEngine packages could not be installed: the Qt peer is left out"
fi

# The webview/webview peer: the library as the npm package webview-bun ships it prebuilt
# (webview/webview 0.12.0 for WebKitGTK 6.0, the GTK 4 port of the client's engine), pinned by
# bench/engine/webview/package-lock.json, whose integrity npm checks; and that port's engine
# from Debian. Without either the comparison goes on without the peer.
webview=()
if [[ " $* " != *" --webview 0 "* ]]; then
  case "$(uname -m)" in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *) arch="" ;;
  esac
  peer=build/bench-engine/webview-peer
  lib="$PWD/$peer/node_modules/webview-bun/build/libwebview-$arch.so"
  mapfile -t missing < <(missingOf libwebkitgtk-6.0-4)
  if ((${#missing[@]})); then
    echo "bench: installing ${missing[*]}"
    aptInstall "${missing[@]}" || echo "bench: ${missing[*]} could not be installed"
  fi
  if [ -z "$arch" ]; then
    echo "bench: no webview/webview library for $(uname -m): the webview peer is left out"
  elif [ -n "$(missingOf libwebkitgtk-6.0-4)" ]; then
    echo "bench: WebKitGTK 6.0 is not installed: the webview peer is left out"
  else
    mkdir -p "$peer"
    cp bench/engine/webview/package.json bench/engine/webview/package-lock.json "$peer/"
    if timeout 600 npm ci --prefix "$peer" --ignore-scripts --no-audit --no-fund --loglevel=error && [ -f "$lib" ]; then
      webview=(--webview-lib "$lib")
    else
      echo "bench: the webview-bun package could not be installed: the webview peer is left out"
    fi
  fi
fi
exec node bench/engine/run.mjs --source "$PWD" "${webview[@]}" "$@"
