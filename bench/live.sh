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
rm -rf "$data/full" "$data/inc" "$data/run"
# The median CPU seconds (user + system) of RUNS runs of a command, each after
# PREPARE (not counted): wall time on a shared machine mostly measures the
# other processes, and one run of a few milliseconds is mostly noise.
median_cpu() {  # RUNS PREPARE COMMAND...
  /usr/bin/python3 - "$@" <<'PY'
import resource, statistics, subprocess, sys
runs, prepare, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
seconds = []
for _ in range(runs):
    subprocess.run(prepare, shell=True, check=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    seconds.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
print(f"{statistics.median(seconds):.4f}")
PY
}
games=$(grep -c '^\[Event ' "$data/all.pgn")
full=$(median_cpu 5 "rm -rf '$data/full'" "$build/bin/quorvel-convert" "$data/all.pgn" "$data/full")
"$build/bin/quorvel-convert" --update "$data/games.pgn" "$data/inc" > /dev/null
# Each run updates a copy of the same folder (cp -a keeps the times it checks).
update=$(median_cpu 11 "rm -rf '$data/run' && cp -a '$data/inc' '$data/run'" \
  "$build/bin/quorvel-convert" --update "$data/all.pgn" "$data/run")
diff -r -x .quorvel-games-state "$data/full" "$data/run" > /dev/null && same=identical || same=DIFFERENT
awk -v f="$full" -v u="$update" -v s="$same" -v g="$games" 'BEGIN {
  printf "update: one game appended to %d: %.4f CPU s against %.4f CPU s whole (%.1f %%; medians of 11 and 5 runs); output %s\n",
    g - 1, u, f, 100 * u / (f > 0 ? f : 1), s }'

if [ -x "$build/bin/quorvel-publish" ] && [ -x /usr/bin/chromium ]; then
  (cd "$here/web" && node "$here/bench/live.mjs" "$build/bin" "$data/event")
else
  echo "live.sh: live event skipped (quorvel-publish or chromium missing)"
fi
