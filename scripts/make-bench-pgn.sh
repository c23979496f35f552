#!/usr/bin/env bash
# Writes a PGN file of about SIZE_MB megabytes (default 170) by concatenating the
# real-game corpus (../shared/corpus/real) again and again. Reuses the file when
# it is already there and large enough.
# usage: make-bench-pgn.sh OUTPUT.pgn [SIZE_MB]
set -euo pipefail
out=${1:?usage: make-bench-pgn.sh OUTPUT.pgn [SIZE_MB]}
size_mb=${2:-170}
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${QUORVEL_CORPUS_DIR:-$here/../shared/corpus}/real
target=$((size_mb * 1000 * 1000))

if [ -f "$out" ] && [ "$(stat -c %s "$out")" -ge "$target" ]; then
  exit 0
fi
if [ ! -d "$corpus" ]; then
  echo "make-bench-pgn: corpus not found at $corpus" >&2
  exit 1
fi
mapfile -t files < <(find "$corpus" -name '*.pgn' | sort)
mkdir -p "$(dirname "$out")"
tmp="$out.part"
: > "$tmp"
written=0
while [ "$written" -lt "$target" ]; do
  for f in "${files[@]}"; do
    cat "$f" >> "$tmp"
    printf '\n\n' >> "$tmp"
  done
  written=$(stat -c %s "$tmp")
done
mv "$tmp" "$out"
