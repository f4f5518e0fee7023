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
  # tests, and the format check of the test command
  googletest libgtest-dev libpng-dev clang-format
  # benchmarks
  libbenchmark-dev
  # fuzzing: clang with libFuzzer and the sanitizer run-times
  clang libclang-rt-14-dev
  # the Linux client: GTK 3, WebKitGTK, GDBus (tray), GResource (embedded icon)
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev-bin libglib2.0-bin
  # its end-to-end tests and the run command: a private display, window manager and session
  # bus, the X11 probes, throw-away certificates, screenshots
  xvfb openbox dbus-daemon x11-utils xdotool wmctrl openssl imagemagick
  # the voice path of the end-to-end tests: a private sound server with a test tone, and the
  # engine's capture from it
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
  # the Windows client: cross-built with MinGW-w64, run under Wine; ICU's packaging tool
  # picks the data the Windows build of ICU carries
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64 icu-devtools dpkg-dev
  # the engine the Windows one is built on, for the Windows start-up scripts' frame check
  chromium
  # packaging (scripts/package.sh) and its checks: the Windows installer and its signature, the
  # icons from the vector mark, the .deb's checks, and what explains a difference between two runs
  nsis osslsigncode librsvg2-bin zip lintian desktop-file-utils appstream diffoscope-minimal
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

# The Windows client's inputs, outside the sources (build/ is never committed):
# - Microsoft's WebView2 SDK from NuGet, through `dotnet restore` of cmake/webview2-sdk.csproj;
# - Debian's sources of ICU and brotli, which scripts/windows-deps.sh builds with MinGW-w64.
win=build/windows-inputs
if ! command -v dotnet >/dev/null 2>&1; then
  echo "install-deps: no .NET SDK (dotnet): the WebView2 SDK cannot be restored; the Windows build and its tests will be skipped"
elif [ ! -f "$win/nuget/done" ]; then
  mkdir -p "$win/nuget"
  cp cmake/webview2-sdk.csproj "$win/nuget/"
  if (cd "$win/nuget" && dotnet restore webview2-sdk.csproj --packages "$PWD/packages" >restore.log 2>&1); then
    touch "$win/nuget/done"
  else
    echo "install-deps: the NuGet package Microsoft.Web.WebView2 could not be restored (see $win/nuget/restore.log); the Windows build and its tests will be skipped"
  fi
fi
if [ ! -f "$win/sources/done" ]; then
  # A private source list and package lists: the machine's own apt configuration stays as it is.
  src="$PWD/$win/sources"
  rm -rf "$src" && mkdir -p "$src/lists/partial"
  cat >"$src/debian-sources.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_opts=(-o "Dir::Etc::SourceList=$src/debian-sources.sources" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$src/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
            -o Debug::NoDropPrivs=true)
  if apt-get "${apt_opts[@]}" update -qq >"$src/apt.log" 2>&1 &&
     (cd "$src" && apt-get "${apt_opts[@]}" source -qq brotli icu >>"$src/apt.log" 2>&1); then
    touch "$src/done"
  else
    echo "install-deps: Debian's sources of ICU and brotli could not be fetched (see $src/apt.log); the Windows build and its tests will be skipped"
  fi
fi
