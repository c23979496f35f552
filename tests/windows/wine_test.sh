#!/usr/bin/env bash
# Runs the Windows build under Wine.
#   wine_test.sh prefix WINDOWS_BUILD         makes the Wine prefix once
#   wine_test.sh run PROGRAM.exe              runs a test program
#   wine_test.sh compare WINDOWS_BUILD LINUX_CONVERT CORPUS
#       converts every corpus file with both programs and compares the folders
#       byte for byte; then a file and folders named in Cyrillic, Greek and CJK,
#       an input and a games folder whose paths are longer than 260 characters,
#       and the corpus with CRLF line ends.
set -euo pipefail
wine=$(command -v wine64 || command -v wine || true)
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
  echo "wine_test: Wine is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

case $1 in
prefix)
  exe="$2/bin/quorvel-convert.exe"
  [ -f "$exe" ] || { echo "wine_test: $exe is missing: run make windows" >&2; exit 1; }
  "$wine" "$exe" --version
  ;;
run)
  "$wine" "$2"
  ;;
compare)
  exe="$2/bin/quorvel-convert.exe"
  linux=$3
  corpus=$4
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  compared=0
  # same NAME INPUT: both programs convert INPUT; their folders must match.
  same() {
    local name=$1 input=$2 win_out=${3:-$scratch/win/$1}
    "$linux" "$input" "$scratch/linux/$name" > /dev/null
    local status=0
    "$wine" "$exe" "$input" "$win_out" > "$scratch/win.out" 2>&1 || status=$?
    # Wine itself failing to start says nothing: that run is tried once more.
    if [ $status -ne 0 ] && [ ! -s "$scratch/win.out" ]; then
      echo "note: Wine ended with $status and no output; trying again"
      status=0
      "$wine" "$exe" "$input" "$win_out" > "$scratch/win.out" 2>&1 || status=$?
    fi
    [ $status -eq 0 ] || { echo "FAILED ($status): $exe $input"; cat "$scratch/win.out"; return 1; }
    if ! diff -r "$scratch/linux/$name" "$win_out" > /dev/null; then
      echo "DIFFERENT: $input"
      return 1
    fi
    compared=$((compared + $(ls "$win_out" | wc -l)))
  }
  mkdir -p "$scratch/linux" "$scratch/win"
  files=0
  if [ -d "$corpus" ]; then
    while IFS= read -r -d '' pgn; do
      files=$((files + 1))
      same "corpus$files" "$pgn"
      sed 's/\r\?$/\r/' "$pgn" > "$scratch/crlf.pgn"
      same "crlf$files" "$scratch/crlf.pgn"
    done < <(find "$corpus" -name '*.pgn' -print0 | sort -z)
  else
    echo "note: corpus not found at $corpus; the repository's fixtures only"
  fi
  fixture=$(dirname "$0")/../fixtures/awkward.pgn
  names=("клуб Ωμέγα/партии.pgn" "国际象棋 棋谱/对局.pgn" "Ελληνικά/παρτίδες.pgn")
  for name in "${names[@]}"; do
    mkdir -p "$scratch/in/$(dirname "$name")"
    cp "$fixture" "$scratch/in/$name"
    same "named$compared" "$scratch/in/$name" "$scratch/win/$(dirname "$name") out"
  done
  long=$scratch/in
  while [ ${#long} -lt 300 ]; do long="$long/a-folder-with-a-long-name-0123456789"; done
  mkdir -p "$long"
  cp "$fixture" "$long/games.pgn"
  same long "$long/games.pgn"
  # A games folder there too, written over a larger conversion whose extra
  # game data files must go.
  larger=$(find "$corpus" -name '*.pgn' -size +200k 2>/dev/null | sort | head -1 || true)
  larger=${larger:-$fixture}
  "$linux" "$larger" "$scratch/linux/longout" > /dev/null
  "$wine" "$exe" "$larger" "$long/out" > /dev/null
  same longout "$fixture" "$long/out"
  echo "windows: $files corpus files as they are and with CRLF, ${#names[@]} names in other" \
    "scripts, an input and a games folder at paths of ${#long} characters: $compared files" \
    "identical to this build's"
  ;;
esac
