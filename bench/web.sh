#!/usr/bin/env bash
# The viewer in headless Chromium: a catalogue of 100,000 games (first rows,
# search) and the time to show a long game once its file is loaded; the
# pages' compressed weight and the first board of a 10,000-game site on a
# throttled phone; generated archives of 10,000 to 1,000,000 games in pages
# on the same phone (first rows, a game by address, the embed, its bytes,
# search).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export QUORVEL_BIN_DIR="${QUORVEL_BUILD:-$here/build}/bin"
status=0
node "$here/web/tools/bench.mjs" || status=1
node "$here/web/tools/bench-site.mjs" || status=1
node "$here/web/tools/bench-archive.mjs" || status=1
exit $status
