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
# The median of RUNS runs of a command, each after PREPARE (not counted): of
# its CPU seconds (user + system; wall time on a shared machine mostly measures
# the other processes) with "cpu", of the seconds it prints with "printed".
median() {  # RUNS PREPARE cpu|printed COMMAND...
  /usr/bin/python3 - "$@" <<'PY'
import resource, statistics, subprocess, sys
runs, prepare, what, command = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
seconds = []
for _ in range(runs):
    subprocess.run(prepare, shell=True, check=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    seconds.append(float(out) if what == "printed" else
                   after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
print(f"{statistics.median(seconds):.4f}")
PY
}
report() {  # LABEL UPDATE WHOLE
  awk -v l="$1" -v u="$2" -v f="$3" -v g="$games" -v s="$same" 'BEGIN {
    printf "update (%s): one game appended to %d: %.4f CPU s against %.4f CPU s whole (%.1f %%; medians of 11 and 5 runs); output %s\n",
      l, g - 1, u, f, 100 * u / (f > 0 ? f : 1), s }'
}
games=$(grep -c '^\[Event ' "$data/all.pgn")
"$build/bin/quorvel-convert" --update "$data/games.pgn" "$data/inc" > /dev/null
# Each update works on a copy of the same folder (cp -a keeps the times it checks).
copy="rm -rf '$data/run' && cp -a '$data/inc' '$data/run'"
full=$(median 5 "rm -rf '$data/full'" cpu "$build/bin/quorvel-convert" "$data/all.pgn" "$data/full")
update=$(median 11 "$copy" cpu "$build/bin/quorvel-convert" --update "$data/all.pgn" "$data/run")
diff -r -x .quorvel-games-state "$data/full" "$data/run" > /dev/null && same=identical || same=DIFFERENT
report "quorvel-convert, with the start of the program" "$update" "$full"
probe="$build/bench/quorvel_update_probe"
if [ -x "$probe" ]; then
  full=$(median 5 "rm -rf '$data/full'" printed "$probe" convert "$data/all.pgn" "$data/full")
  update=$(median 11 "$copy" printed "$probe" update "$data/all.pgn" "$data/run")
  diff -r -x .quorvel-games-state "$data/full" "$data/run" > /dev/null && same=identical || same=DIFFERENT
  report "inside the process, as a watch cycle" "$update" "$full"
fi

if [ -x "$build/bin/quorvel-publish" ] && [ -x /usr/bin/chromium ]; then
  (cd "$here/web" && node "$here/bench/live.mjs" "$build/bin" "$data/event")
else
  echo "live.sh: live event skipped (quorvel-publish or chromium missing)"
fi
