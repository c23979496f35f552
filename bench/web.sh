#!/usr/bin/env bash
# The viewer in headless Chromium: a catalogue of 100,000 games (first rows,
# search) and the time to show a long game once its file is loaded.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export QUORVEL_BIN_DIR="${QUORVEL_BUILD:-$here/build}/bin"
exec node "$here/web/tools/bench.mjs"
