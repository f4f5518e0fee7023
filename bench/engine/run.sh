#!/usr/bin/env bash
# The engine comparison: the client against a bare WebKitGTK program and a Qt WebEngine
# (Chromium) program on the same page, run in turn on a private Xvfb display. Prints its tables
# and writes them as JSON.
#   bash bench/engine/run.sh [--rounds N] [--startups N] [--paired N] [--passes N] [--burst N] [--disturbed N]
#                            [--soak N] [--qt 0|1] [--out FILE] [--only REGEXP] [--client PATH]
set -euo pipefail
cd "$(dirname "$0")/../.."

# What building and running the client need (build tools, WebKitGTK, the private desktop) comes
# with the project's set-up; the Qt peer's packages only with the comparison, when missing.
if ! command -v cmake >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1 || ! pkg-config --exists webkit2gtk-4.1 2>/dev/null; then
  bash scripts/install-deps.sh
fi
qt=(qt6-webengine-dev qt6-webchannel-dev qt6-base-dev)
missing=()
for p in "${qt[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})) && [[ " $* " != *" --qt 0 "* ]]; then
  echo "bench: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  # Without them the comparison goes on without the Qt peer.
  { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } ||
    echo "bench: the Qt WebEngine packages could not be installed: the Qt peer is left out"
fi
exec node bench/engine/run.mjs --source "$PWD" "$@"
