#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, and only what is missing.
# Idempotent: a second run installs nothing. Needs root (or sudo) when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # tool chain
  build-essential cmake pkg-config git
  # libraries of the core
  nlohmann-json3-dev libbrotli-dev brotli libasio-dev libidn2-dev libicu-dev
  # tests
  googletest libgtest-dev libpng-dev
  # benchmarks
  libbenchmark-dev
  # fuzzing: clang with libFuzzer and the sanitizer run-times
  clang libclang-rt-14-dev
  # the Linux client: GTK 3, WebKitGTK, GDBus (tray), GResource (embedded icon)
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev-bin libglib2.0-bin
  # its end-to-end tests and the run command: a private display, window manager and session
  # bus, the X11 probes, throw-away certificates, screenshots
  xvfb openbox dbus-daemon x11-utils xdotool wmctrl openssl imagemagick
)
# Node.js runs the oracles of the tests; a machine may already have it from elsewhere
# (with npm bundled), in which case Debian's packages would conflict with it.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node packages used by the tests as oracles (pinned in tests/oracle/package-lock.json).
if [ -f tests/oracle/package.json ] && [ ! -d tests/oracle/node_modules ]; then
  (cd tests/oracle && npm ci --no-audit --no-fund --silent)
fi
