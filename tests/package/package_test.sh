#!/usr/bin/env bash
# The Debian package, as a user gets it.
#   package_test.sh build   BUILD            makes BUILD/package-test/quorvel_<version>_amd64.deb
#   package_test.sh check   BUILD            its contents, control data and the linters
#   package_test.sh install BUILD SOURCE CORPUS
#       (root) dpkg -i, runs the installed programs, removes the package again
# Every step has a time limit; "install" leaves the machine without the package.
set -euo pipefail

mode=$1
build=$2
out=$build/package-test
version=$(sed -n 's/^#define QUORVEL_VERSION "\(.*\)"$/\1/p' "$build/generated/convert/version.h")
id=$(sed -n 's/^#define QUORVEL_APP_ID "\(.*\)"$/\1/p' "$build/generated/convert/version.h")
deb=$out/quorvel_${version}_amd64.deb

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

make_package() {
  rm -rf "$out"
  mkdir -p "$out"
  timeout 600 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; fail "cpack failed"; }
  [ -f "$deb" ] || fail "no $deb"
  echo "built $deb"
}

check_package() {
  [ -f "$deb" ] || fail "no $deb (the build step failed)"
  local tree=$out/tree
  rm -rf "$tree"
  dpkg-deb -x "$deb" "$tree"
  local share=usr/share
  local wanted=(
    usr/bin/quorvel usr/bin/quorvel-convert usr/bin/quorvel-publish
    "$share/applications/$id.desktop" "$share/metainfo/$id.metainfo.xml"
    "$share/mime/packages/$id.xml" "$share/icons/hicolor/scalable/apps/$id.svg"
    "$share/man/man1/quorvel.1.gz" "$share/man/man1/quorvel-convert.1.gz"
    "$share/man/man1/quorvel-publish.1.gz"
    "$share/quorvel/default.pgn" "$share/quorvel/Quorvel100.html"
    "$share/doc/quorvel/copyright" "$share/doc/quorvel/changelog.gz")
  for size in 48 128 256; do
    local png=$share/icons/hicolor/${size}x$size/apps/$id.png
    wanted+=("$png")
    [ -f "$tree/$png" ] && { file "$tree/$png" | grep -q "PNG image data, $size x $size" ||
      fail "$png is not a $size px PNG: $(file -b "$tree/$png")"; }
  done
  for path in "${wanted[@]}"; do [ -f "$tree/$path" ] || fail "the package lacks /$path"; done
  [ -z "$(find "$tree/usr/bin" -type f ! -name 'quorvel*')" ] || fail "stray files in /usr/bin"

  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libqt6webenginecore6 libpocofoundation libstdc++6; do
    [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
  done
  grep -q "<release version=\"$version\"" "$tree/$share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo names another version"
  for page in quorvel quorvel-convert quorvel-publish; do
    zcat "$tree/$share/man/man1/$page.1.gz" | grep -q "Quorvel $version" ||
      fail "manual page $page lacks the version"
  done

  echo "== desktop-file-validate"
  desktop-file-validate "$tree/$share/applications/$id.desktop" || fail "desktop-file-validate"
  echo "== appstreamcli validate --no-net"
  timeout 120 appstreamcli validate --no-net "$tree/$share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli validate"
  echo "== lintian"
  local report=$out/lintian.txt
  local status=0
  timeout 600 lintian --fail-on error --tag-display-limit 0 "$deb" >"$report" 2>&1 || status=$?
  cat "$report"
  [ $status -eq 0 ] || fail "lintian reports errors (or did not run: $status)"
  echo "package checks passed"
}

# dpkg, retried for up to two minutes while another installation holds its lock.
run_dpkg() {
  local log=$out/dpkg.log until=$((SECONDS + 120))
  while true; do
    if timeout 240 dpkg "$@" >"$log" 2>&1; then
      cat "$log"
      return 0
    fi
    if ! grep -qi 'lock' "$log" || [ $SECONDS -ge $until ]; then
      cat "$log"
      return 1
    fi
    sleep 5
  done
}

package_state() {
  dpkg-query -W -f='${db:Status-Status}' quorvel 2>/dev/null || echo not-installed
}

remove_package() {
  if [ -n "${window_pid:-}" ]; then
    kill "$window_pid" 2>/dev/null || true
    wait "$window_pid" 2>/dev/null || true
  fi
  local state
  state=$(package_state)
  if [ "$state" != not-installed ]; then
    echo "== dpkg -P quorvel ($state)"
    run_dpkg -P quorvel || true
  fi
  rm -rf "${work:-/nonexistent}"
  state=$(package_state)
  if [ "$state" != not-installed ] || [ -e /usr/bin/quorvel ]; then
    echo "FAIL: the package is still installed ($state)" >&2
    exit 1
  fi
}

# Inside Xvfb: starts the installed window and waits for its status text.
run_window() {
  local log=$1 shot=$2
  /usr/bin/quorvel firstrun >"$log" 2>&1 &
  local pid=$! found=1
  for _ in $(seq 1 240); do
    grep -q 'games loaded' "$log" && { found=0; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  # The status shows before the viewer has drawn; give it a moment for the picture.
  if [ $found -eq 0 ]; then
    sleep 3
    timeout 20 /usr/bin/import -window root "$shot" || echo "note: no screenshot"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return $found
}

install_package() {
  local source=$3 corpus=$4
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing the package needs root"
    exit 77
  fi
  if [ "$(package_state)" != not-installed ]; then
    echo "SKIPPED: quorvel is already installed here ($(package_state)); not touching it"
    exit 77
  fi
  [ -f "$deb" ] || fail "no $deb (the build step failed)"
  work=$(mktemp -d)
  window_pid=
  trap remove_package EXIT
  trap 'exit 1' INT TERM HUP

  echo "== dpkg -i"
  run_dpkg -i "$deb" || fail "dpkg -i failed"

  for command in quorvel quorvel-convert quorvel-publish; do
    local shown
    shown=$(timeout 30 "/usr/bin/$command" --version) || fail "$command --version failed"
    [ "$shown" = "$command $version" ] || fail "$command --version says '$shown'"
  done

  local games=$corpus/real/iigorr__pgn.net/tilb98r2.pgn
  if [ ! -f "$games" ]; then
    echo "note: corpus not found, converting the bundled games instead"
    games=$source/default.pgn
  fi
  echo "== /usr/bin/quorvel-convert $games"
  timeout 120 /usr/bin/quorvel-convert "$games" "$work/installed" | tee "$work/convert.txt"
  grep -qE '^[1-9][0-9]* games, [1-9][0-9]* files' "$work/convert.txt" || fail "no games converted"
  timeout 120 "$build/bin/quorvel-convert" "$games" "$work/built" >/dev/null
  diff -r "$work/installed" "$work/built" || fail "the installed converter writes other files"

  echo "== /usr/bin/quorvel under Xvfb"
  local home=$work/home
  mkdir -p "$home/config" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" QTWEBENGINE_DISABLE_SANDBOX=1 \
    QT_LOGGING_RULES='quorvel.status.info=true' \
    timeout 240 xvfb-run -a -s '-screen 0 1024x768x24' \
    bash "$0" window "$build" "$work/window.log" "$out/window.png" &
  window_pid=$!
  local status=0
  wait "$window_pid" || status=$?
  window_pid=
  cat "$work/window.log"
  [ $status -eq 0 ] || fail "the window showed no \"games loaded\""
  grep -q '/usr/share/quorvel/default.pgn: [1-9][0-9]* games loaded' "$work/window.log" ||
    fail "the bundled games were not those of /usr/share/quorvel"
  # The package registers the type: no per-user entry, no pages beside the program.
  [ ! -e "$home/data/applications/quorvel_100.desktop" ] || fail "a per-user desktop entry was written"
  [ ! -e "$home/config/mimeapps.list" ] || fail "mimeapps.list was written"
  for page in quorvel_gui.html progress.html vyr_quorvel.htm Quorvel100.html; do
    [ ! -e "/usr/bin/$page" ] || fail "$page was written into /usr/bin"
  done

  echo "== xdg-mime query filetype"
  cp "$games" "$work/games.pgn"
  # Named otherwise, after a byte-order mark: only the package's magic rule knows it.
  printf '\xef\xbb\xbf[Event "Club"]\n[Result "*"]\n\n1. e4 *\n' >"$work/games-with-bom"
  local file type
  for file in games.pgn games-with-bom; do
    type=$(env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" \
      timeout 30 xdg-mime query filetype "$work/$file")
    echo "$file: $type"
    [ "$type" = application/vnd.chess-pgn ] || fail "xdg-mime says $type for $file"
  done
  echo "install checks passed"
}

case $mode in
  build) make_package ;;
  check) check_package ;;
  install) install_package "$@" ;;
  window) run_window "$3" "$4" ;;
  *) fail "unknown mode $mode" ;;
esac
