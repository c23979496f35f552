#!/usr/bin/env bash
# The window stays responsive while it converts a ~55 MB PGN file: the longest
# gap between two ticks of a 10 ms probe timer, from opening the file until the
# conversion ends, reading and splitting included (target: under 250 ms); once
# converting on one thread and once on all cores. Then the same for a start with
# a data folder of 100,000 games, from the start until the viewer shows them.
# Last, a file of 100,000 games and a long one opened: from the conversion's
# end to the first rows drawn (target: within 1 s), and the long game (300
# plies) from its file read to drawn (target: within 50 ms).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD:-$here/build}
probe="$build/bench/quorvel_viewer_probe"
pgn="$build/bench-data/viewer-55mb.pgn"

if [ ! -x "$probe" ]; then
  echo "viewer.sh: skipped (the window is not built)"
  exit 0
fi
if ! bash "$here/scripts/make-bench-pgn.sh" "$pgn" "${VIEWER_BENCH_SIZE_MB:-55}"; then
  echo "viewer.sh: skipped (no corpus to build the benchmark file from)"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
env_vars=(HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
  XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen)
[ "$(id -u)" -eq 0 ] && env_vars+=(QTWEBENGINE_DISABLE_SANDBOX=1)
echo "input: $(($(stat -c %s "$pgn") / 1000000)) MB"
for jobs in 1 "$(nproc)"; do
  printf "%s job(s): " "$jobs"
  rm -rf "$scratch/data" "$scratch/config"
  env "${env_vars[@]}" QUORVEL_JOBS="$jobs" "$probe" "$pgn" 2> "$scratch/probe.err" || {
    cat "$scratch/probe.err" >&2
    exit 1
  }
done

games=$(( ${VIEWER_BENCH_STARTUP_GAMES:-100000} ))
echo "start-up over a data folder of $games games"
twelve="$here/tests/viewer/data/twelve.pgn"
many="$scratch/many.pgn"
for _ in $(seq 100); do cat "$twelve"; echo; done > "$scratch/chunk.pgn"  # 1,200 games
for _ in $(seq $(((games + 1199) / 1200))); do cat "$scratch/chunk.pgn"; done > "$many"
"$build/bin/quorvel-convert" "$many" "$scratch/data/VYR Projects/Quorvel/1.00/vyr_quorvel_games" > /dev/null
echo "data folder: $(du -sm "$scratch/data" | cut -f1) MB"
env "${env_vars[@]}" "$probe" --startup 2> "$scratch/probe.err" || {
  cat "$scratch/probe.err" >&2
  exit 1
}

echo "a file of $games games and a long one, opened"
node "$here/web/tools/long-game.mjs" 300 >> "$many"
rm -rf "$scratch/data" "$scratch/config"
env "${env_vars[@]}" "$probe" --rows "$many" 2> "$scratch/probe.err" || {
  cat "$scratch/probe.err" >&2
  exit 1
}
