#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build for the given number of seconds.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-600}
here=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
for f in "$build"/bin/fuzz_*; do
  name=$(basename "$f")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds=("$here/tests/fixtures")
  [ -d "$here/../shared/corpus" ] && seeds+=("$here/../shared/corpus/edge")
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$corpus" "${seeds[@]}"
done
