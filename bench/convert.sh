#!/usr/bin/env bash
# quorvel-convert on a ~170 MB PGN file with one job and with two (whose output
# must be the same bytes), next to Scid's PGN import and pgn-extract writing a
# FEN after every ply of the same file: wall and CPU time, throughput and peak
# memory. Then the cost curve: files of about 10, 100 and 1,000 MB.
# Each figure is the fastest of BENCH_RUNS runs (5). BENCH_SIZE_MB and
# BENCH_CURVE_MB ("10 100 1000") change the sizes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD:-$here/build}
data="$build/bench-data"
pgn="$data/bench.pgn"
out="$data/out"
convert="$build/bin/quorvel-convert"
pgn_extract=/usr/games/pgn-extract
tkscid=/usr/games/tkscid

if ! bash "$here/scripts/make-bench-pgn.sh" "$pgn" "${BENCH_SIZE_MB:-170}"; then
  echo "convert.sh: skipped (no corpus to build the benchmark file from)"
  exit 0
fi
input_bytes=$(stat -c %s "$pgn")

runs=${BENCH_RUNS:-5}
declare -A fastest every

# run NAME COMMAND...: runs the command once under /usr/bin/time -v, its output
# into $data/NAME.out and NAME.err, and keeps its figures in $data/NAME.time
# when it is NAME's fastest run so far (whatever else the machine does only
# ever adds time). The folder named in $fresh, if any, is removed first.
run() {
  local name=$1
  shift
  local stats="$data/$name.time" wall
  [ -n "${fresh:-}" ] && rm -rf "$fresh"
  /usr/bin/time -v -o "$stats.run" "$@" > "$data/$name.out" 2> "$data/$name.err"
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$stats.run")
  every[$name]+="${every[$name]:+ }$wall"
  if [ -z "${fastest[$name]:-}" ] || awk -v a="$wall" -v b="${fastest[$name]}" 'BEGIN { exit !(a < b) }'; then
    fastest[$name]=$wall
    mv "$stats.run" "$stats"
  fi
  rm -f "$stats.run"
}

# result NAME: WALL and CPU (user + system, seconds) and PEAK_KB of NAME's
# fastest run, and RUNS, every run's wall time.
result() {
  WALL=${fastest[$1]}
  RUNS=${every[$1]}
  CPU=$(awk -F': ' '/(User|System) time/ {s += $2} END {print s}' "$data/$1.time")
  PEAK_KB=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$data/$1.time")
}

# measure NAME COMMAND...: $runs runs, then their result.
measure() {
  for _ in $(seq "$runs"); do run "$@"; done
  result "$1"
}

# row NAME BYTES: one table line from the last measure.
rows=()
row() {
  rows+=("$1|$2|$WALL|$CPU|$PEAK_KB|$RUNS")
}

checksums() {
  (cd "$1" && sha256sum -- *)
}

rm -rf "$out" "$out-2"
# One run first, not timed: the file is then in the page cache for every
# program, and the first timed run pays for no more than the others.
"$convert" "$pgn" "$out" > /dev/null
rm -rf "$out"
# One job and two take turns, so that both meet the same moments of a busy machine.
for _ in $(seq "$runs"); do
  fresh=$out run quorvel-1 "$convert" --jobs 1 --stats "$pgn" "$out"
  fresh=$out-2 run quorvel-2 "$convert" --jobs 2 "$pgn" "$out-2"
done
result quorvel-1
row "quorvel-convert --jobs 1" "$input_bytes"
j1_wall=$WALL
summary=$(cat "$data/quorvel-1.out")
games=$(sed -n 's/^\([0-9]*\) games.*/\1/p' <<<"$summary")
plies=$(sed -n 's/^\([0-9]*\) plies$/\1/p' <<<"$summary")
result quorvel-2
row "quorvel-convert --jobs 2" "$input_bytes"
j2_wall=$WALL
if [ "$(checksums "$out")" != "$(checksums "$out-2")" ]; then
  echo "convert.sh: --jobs 2 wrote other bytes than --jobs 1" >&2
  exit 1
fi
echo "output of --jobs 1 and --jobs 2: $(ls "$out" | wc -l) files, identical by sha256 ($(checksums "$out" | sha256sum | cut -c1-16))"
rm -rf "$out" "$out-2"

scid_wall=
if [ -x "$tkscid" ]; then
  # A new database holding the games of the file.
  cat > "$data/scid-import.tcl" <<'EOF'
set base [lindex $argv 0]
file delete -force $base.si4 $base.sg4 $base.sn4
set db [sc_base create $base]
set result [sc_base import $db [lindex $argv 1]]
puts "[lindex $result 0] games"
sc_base close $db
exit 0
EOF
  measure scid env -u DISPLAY "$tkscid" "$data/scid-import.tcl" "$data/scid-db" "$pgn"
  row "Scid import (tkscid)" "$input_bytes"
  scid_wall=$WALL
  rm -f "$data"/scid-db.*
fi

if [ -x "$pgn_extract" ]; then
  measure pgn-extract "$pgn_extract" -s --fencomments "$pgn" -o /dev/null
  row "pgn-extract -s --fencomments" "$input_bytes"
fi

table() {
  awk -F'|' '{
    mb = $2 / 1e6
    printf "%-30s %9.1f %8.2f %8.2f %8.1f %9.1f %10.2f   %s\n", $1, mb, $3, $4, mb / $3, $5 / 1024,
           $5 * 1024 / $2, $6
  }'
}

awk -v bytes="$input_bytes" -v games="$games" -v plies="${plies:-0}" 'BEGIN {
  printf "input: %.1f MB, %d games%s\n", bytes / 1e6, games,
         (plies > 0 ? sprintf(", %d plies", plies) : "") }'
printf "%-30s %9s %8s %8s %8s %9s %10s   %s\n" program "input MB" "wall s" "cpu s" "MB/s" "peak MB" \
  "peak/input" "every run's wall s"
printf '%s\n' "${rows[@]}" | table
awk -v j1="$j1_wall" -v j2="$j2_wall" -v scid="$scid_wall" -v runs="$runs" 'BEGIN {
  printf "--jobs 2 is %.2f x --jobs 1 (target >= 1.7)\n", j1 / j2
  if (scid != "") printf "--jobs 2 takes %.2f x the time of Scid'"'"'s import (target <= 0.35)\n", j2 / scid
  printf "The fastest of %d runs; MB/s is per wall-clock second; peak is the maximum resident set.\n", runs
}'

# The cost curve: time and peak memory per MB should not grow with the size.
# What the program holds whatever the file (its code, its threads) shows on a
# small file: "beyond base" leaves out the peak of converting one game.
printf '[Event "One"]\n\n1. e4 e5 *\n' > "$data/one-game.pgn"
fresh=$out run one-game "$convert" "$data/one-game.pgn" "$out"
result one-game
base_kb=$PEAK_KB
echo "cost curve (all cores; base: $((base_kb / 1024)) MB):"
printf "%-30s %9s %8s %8s %8s %9s %10s %8s %12s   %s\n" size "input MB" "wall s" "cpu s" "MB/s" \
  "peak MB" "peak/input" "ms/MB" "beyond base" "every run's wall s"
rows=()
for size in ${BENCH_CURVE_MB:-10 100 1000}; do
  file="$data/curve-$size.pgn"
  bash "$here/scripts/make-bench-pgn.sh" "$file" "$size"
  bytes=$(stat -c %s "$file")
  fresh=$out measure "curve-$size" "$convert" "$file" "$out"
  row "$size MB" "$bytes"
  rm -rf "$out"
  [ "$size" -ge 500 ] && rm -f "$file"
done
printf '%s\n' "${rows[@]}" | awk -F'|' -v base="$base_kb" '{
  mb = $2 / 1e6
  printf "%-30s %9.1f %8.2f %8.2f %8.1f %9.1f %10.2f %8.2f %12.2f   %s\n", $1, mb, $3, $4, mb / $3,
         $5 / 1024, $5 * 1024 / $2, $3 * 1000 / mb, ($5 - base) * 1024 / $2, $6
}'
