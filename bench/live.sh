#!/usr/bin/env bash
# Live publishing: updating a 10,000-game file after one appended game
# (quorvel-convert --update) against converting it whole, then the live-event
# figures of bench/live.mjs (write -> server, write -> page, files per cycle).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD:-$here/build}
data="$build/bench-data/live"
mkdir -p "$data"

if ! bash "$here/scripts/make-bench-pgn.sh" "$data/corpus.pgn" 14 2>/dev/null; then
  echo "live.sh: skipped (no corpus to build the benchmark file from)"
  exit 0
fi
/usr/games/pgn-extract -s --stopafter 10001 "$data/corpus.pgn" -o "$data/all.pgn" 2> /dev/null
/usr/games/pgn-extract -s --stopafter 10000 "$data/corpus.pgn" -o "$data/games.pgn" 2> /dev/null
rm -rf "$data/full" "$data/inc"
# CPU seconds (user + system) of a command: wall time on a shared machine
# mostly measures the other processes.
cpu() { /usr/bin/time -f "%U %S" "$@" 2>&1 > /dev/null | tail -1 | awk '{ print $1 + $2 }'; }
games=$(grep -c '^\[Event ' "$data/all.pgn")
full=$(cpu "$build/bin/quorvel-convert" "$data/all.pgn" "$data/full")
"$build/bin/quorvel-convert" --update "$data/games.pgn" "$data/inc" > /dev/null
update=$(cpu "$build/bin/quorvel-convert" --update "$data/all.pgn" "$data/inc")
diff -r -x .quorvel-games-state "$data/full" "$data/inc" > /dev/null && same=identical || same=DIFFERENT
awk -v f="$full" -v u="$update" -v s="$same" -v g="$games" 'BEGIN {
  printf "update: one game appended to %d: %.2f CPU s against %.2f CPU s whole (%.1f %%); output %s\n",
    g - 1, u, f, 100 * u / (f > 0 ? f : 1), s }'

if [ -x "$build/bin/quorvel-publish" ] && [ -x /usr/bin/chromium ]; then
  (cd "$here/web" && node "$here/bench/live.mjs" "$build/bin" "$data/event")
else
  echo "live.sh: live event skipped (quorvel-publish or chromium missing)"
fi
