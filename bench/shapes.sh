#!/usr/bin/env bash
# quorvel-convert on inputs whose shape, not their size, is hostile: one game
# holding one long move line (BENCH_LONG_LINE_MB, 40), and variations nested
# BENCH_NESTING deep (1,000,000; all but the first 256 levels are left out and
# reported). Prints wall time and peak memory (maximum resident set) of each
# against its input; the target is a peak of at most 3 x the input.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD:-$here/build}
data="$build/bench-data"
out="$data/shapes-out"
convert="$build/bin/quorvel-convert"
mkdir -p "$data"

long="$data/long-line.pgn"
deep="$data/deep-nesting.pgn"
lines=$((${BENCH_LONG_LINE_MB:-40} * 1024 * 1024 / 16)) # 16 bytes a line, four plies
{
  printf '[Event "One long line"]\n[White "W"]\n[Black "B"]\n\n'
  awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) print "Nf3 Nf6 Ng1 Ng8" }'
  printf '*\n'
} > "$long"
depth=${BENCH_NESTING:-1000000}
{
  printf '[Event "Deep nesting"]\n[White "W"]\n[Black "B"]\n\n1. e4 '
  awk -v n="$depth" 'BEGIN { for (i = 0; i < n; i++) printf "( 1. d4 "; for (i = 0; i < n; i++) printf ")" }'
  printf ' 1... e5 *\n'
} > "$deep"

printf "%-16s %9s %8s %9s %10s   %s\n" input "input MB" "wall s" "peak MB" "peak/input" "quorvel-convert says"
for file in "$long" "$deep"; do
  rm -rf "$out"
  bytes=$(stat -c %s "$file")
  /usr/bin/time -v -o "$data/shapes.time" "$convert" "$file" "$out" > "$data/shapes.out" 2> "$data/shapes.err"
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$data/shapes.time")
  peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$data/shapes.time")
  said="$(head -n 1 "$data/shapes.out")$(sed -n 's/^quorvel-convert: \(.*could not be read\)$/; \1/p' "$data/shapes.err")"
  awk -v name="$(basename "$file" .pgn)" -v bytes="$bytes" -v wall="$wall" -v kb="$peak_kb" -v said="$said" \
    'BEGIN { printf "%-16s %9.1f %8.2f %9.1f %10.2f   %s\n", name, bytes / 1e6, wall, kb / 1024, kb * 1024 / bytes, said }'
done
rm -rf "$out" "$long" "$deep" "$data"/shapes.*
