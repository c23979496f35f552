#!/usr/bin/env bash
# quorvel-convert on a ~170 MB PGN file: wall time, throughput and peak memory,
# next to pgn-extract writing a FEN after every ply of the same file.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD:-$here/build}
data="$build/bench-data"
pgn="$data/bench.pgn"
out="$data/out"
pgn_extract=/usr/games/pgn-extract

if ! bash "$here/scripts/make-bench-pgn.sh" "$pgn" "${BENCH_SIZE_MB:-170}"; then
  echo "convert.sh: skipped (no corpus to build the benchmark file from)"
  exit 0
fi
input_bytes=$(stat -c %s "$pgn")

# measure NAME COMMAND...: runs the command under /usr/bin/time -v and sets
# WALL and CPU (user + system, seconds) and PEAK_KB; its output goes to $data/NAME.out and NAME.err.
measure() {
  local name=$1
  shift
  local stats="$data/$name.time"
  /usr/bin/time -v -o "$stats" "$@" > "$data/$name.out" 2> "$data/$name.err"
  WALL=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$stats")
  CPU=$(awk -F': ' '/(User|System) time/ {s += $2} END {print s}' "$stats")
  PEAK_KB=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$stats")
}

rm -rf "$out"
measure quorvel "$build/bin/quorvel-convert" --stats "$pgn" "$out"
q_wall=$WALL q_cpu=$CPU q_peak=$PEAK_KB
summary=$(cat "$data/quorvel.out")
games=$(sed -n 's/^\([0-9]*\) games.*/\1/p' <<<"$summary")
plies=$(sed -n 's/^\([0-9]*\) plies$/\1/p' <<<"$summary")

if [ -x "$pgn_extract" ]; then
  measure pgn-extract "$pgn_extract" -s --fencomments "$pgn" -o /dev/null
  p_wall=$WALL p_cpu=$CPU p_peak=$PEAK_KB
fi

awk -v bytes="$input_bytes" -v games="$games" -v plies="${plies:-0}" \
    -v qw="$q_wall" -v qc="$q_cpu" -v qp="$q_peak" \
    -v pw="${p_wall:-}" -v pc="${p_cpu:-}" -v pp="${p_peak:-}" 'BEGIN {
  mb = bytes / 1e6
  printf "input: %.1f MB, %d games%s\n", mb, games, (plies > 0 ? sprintf(", %d plies", plies) : "")
  printf "%-28s %8s %8s %8s %10s %11s %9s %10s\n", "program", "wall s", "cpu s", "MB/s", "games/s",
         "plies/s", "peak MB", "peak/input"
  printf "%-28s %8.2f %8.2f %8.1f %10.0f %11s %9.1f %10.2f\n", "quorvel-convert", qw, qc, mb / qw,
         games / qw, (plies > 0 ? sprintf("%.0f", plies / qw) : "-"), qp / 1024, qp * 1024 / bytes
  if (pw != "") {
    printf "%-28s %8.2f %8.2f %8.1f %10.0f %11s %9.1f %10.2f\n", "pgn-extract -s --fencomments", pw,
           pc, mb / pw, games / pw, (plies > 0 ? sprintf("%.0f", plies / pw) : "-"), pp / 1024,
           pp * 1024 / bytes
    printf "quorvel-convert is %.1f x faster than pgn-extract --fencomments (wall), %.1f x (cpu)\n",
           pw / qw, pc / qc
  }
  printf "MB/s, games/s and plies/s are per wall-clock second; peak is the maximum resident set.\n"
}'
rm -rf "$out"
