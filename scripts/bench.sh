#!/usr/bin/env bash
# Runs every benchmark: the bench_* executables of the build, then bench/*.sh.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
export QUORVEL_BUILD="$here/$build"
shopt -s nullglob
for b in "$QUORVEL_BUILD"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in "$here"/bench/*.sh; do
  echo "== $(basename "$s")"
  bash "$s"
done
