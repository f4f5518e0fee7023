#!/usr/bin/env bash
# The engine comparison: the client against a bare WebKitGTK program on the same page, run
# alternately on a private Xvfb display. Prints one table and writes it as JSON.
#   bash bench/engine/run.sh [--rounds N] [--startups N] [--paired N] [--passes N] [--burst N] [--disturbed N]
#                            [--out FILE] [--only REGEXP] [--client PATH]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/engine/run.mjs --source "$PWD" "$@"
