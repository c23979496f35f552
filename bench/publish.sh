#!/usr/bin/env bash
# quorvel-publish of a 2,000-game file (about 70 game files) to pyftpdlib over
# loopback, with plain FTP and with explicit TLS, and the publish dialog with
# plain FTP beside it: wall time, and where it goes, from the server's command
# log (the FTP round trips each file costs); then the same over SFTP to
# OpenSSH's sshd (key login, pinned host key), and into S3 and WebDAV (the
# servers of tests/publish_storage). Each is run BENCH_PUBLISH_RUNS
# times (5 by default), the modes taking turns, and the median is reported
# with the range and the CPU time: on a shared machine single figures are
# noisy, so compare medians, and prefer a quiet machine for the final figure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD:-$here/build}
data="$build/bench-data/publish"
games=${BENCH_PUBLISH_GAMES:-2000}
runs=${BENCH_PUBLISH_RUNS:-5}
mkdir -p "$data"
rm -f "$data"/*.times

if [ ! -x "$build/bin/quorvel-publish" ]; then
  echo "publish.sh: skipped (quorvel-publish not built)"
  exit 0
fi
if ! bash "$here/scripts/make-bench-pgn.sh" "$data/corpus.pgn" 4 2>/dev/null; then
  echo "publish.sh: skipped (no corpus to build the benchmark file from)"
  exit 0
fi
# The first games of the corpus (pgn-extract, the test oracle, counts them).
/usr/games/pgn-extract -s --stopafter "$games" "$data/corpus.pgn" -o "$data/games.pgn" 2> /dev/null
rm -rf "$data/converted"
converted=$("$build/bin/quorvel-convert" "$data/games.pgn" "$data/converted")

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$data/key.pem" -out "$data/cert.pem" \
  -days 2 -subj /CN=127.0.0.1 2> /dev/null
cat "$data/key.pem" "$data/cert.pem" > "$data/server.pem"
fingerprint=$(openssl x509 -noout -fingerprint -sha256 -in "$data/cert.pem" | cut -d= -f2)

# run MODE [SERVER-ARGS...]: one publication into a fresh account; appends
# "WALL CPU" (seconds) to MODE.times.
run() {
  local mode=$1 tls_args
  shift
  rm -rf "$data/home" "$data/$mode.log" "$data/port" "$data/scratch"
  # A first publication every time: no record of an earlier one, a fresh account.
  mkdir -p "$data/home/public_html" "$data/scratch"
  # The server lives while its standard input is open: a pipe held by fd 3.
  rm -f "$data/stdin"
  mkfifo "$data/stdin"
  FTP_TEST_PASSWORD=bench /usr/bin/python3 "$here/tests/publish/ftp_server.py" \
    --home "$data/home" --log "$data/$mode.log" "$@" < "$data/stdin" > "$data/port" &
  local server=$!
  exec 3> "$data/stdin"
  for _ in $(seq 50); do [ -s "$data/port" ] && break; sleep 0.1; done
  local port
  port=$(head -1 "$data/port")
  if [ "$mode" = tls ]; then tls_args=(--fingerprint "$fingerprint"); else tls_args=(--no-tls); fi
  if [ "$mode" = dialog ]; then
    # The dialog's own clocks run from the press on Upload to "Completed" (its
    # window and web engine start first): wall and CPU seconds of the process.
    HOME="$data/scratch" XDG_CONFIG_HOME="$data/scratch" XDG_DATA_HOME="$data/scratch" \
      QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QUORVEL_FTP_PASSWORD=bench \
      "$build/bench/quorvel_publish_probe" "127.0.0.1:$port" tester auto "$data/working" \
      > "$data/$mode.out" 2> "$data/$mode.err"
    cut -d' ' -f1,2 "$data/$mode.out" >> "$data/$mode.times"
  else
    # quorvel-publish's is the whole run: real, then user + system seconds.
    local TIMEFORMAT="%R %U %S"
    { time XDG_DATA_HOME="$data/scratch" QUORVEL_FTP_PASSWORD=bench "$build/bin/quorvel-publish" \
      --host "127.0.0.1:$port" --user tester --passive "${tls_args[@]}" --timeout 600 \
      "$data/converted" > "$data/$mode.out" 2> "$data/$mode.err"; } 2> "$data/$mode.time"
    awk '{ print $1, $2 + $3 }' "$data/$mode.time" >> "$data/$mode.times"
  fi
  exec 3>&-
  wait "$server" 2> /dev/null || true
  files[$mode]=$(grep -c '^STOR ' "$data/$mode.log")
  kb[$mode]=$(du -sk --apparent-size "$data/home/public_html" | cut -f1)
  commands[$mode]=$(grep -vc '^--' "$data/$mode.log")
  summary[$mode]="  commands: $(cut -d' ' -f1 "$data/$mode.log" | sort | uniq -c | sort -rn |
    awk '{printf "%s %s, ", $2, $1}')"
}

# median: the median of the numbers on standard input.
median() {
  sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# report MODE: the median wall time of MODE.times with its range, and the
# median CPU time, per publication and per file.
report() {
  local mode=$1 f=${files[$1]}
  local wall cpu range
  wall=$(cut -d' ' -f1 "$data/$mode.times" | median)
  cpu=$(cut -d' ' -f2 "$data/$mode.times" | median)
  range=$(cut -d' ' -f1 "$data/$mode.times" | sort -n | sed -n '1p;$p' | paste -sd-)
  awk -v m="$mode" -v f="$f" -v kb="${kb[$mode]}" -v w="$wall" -v u="$cpu" -v r="$range" \
    -v n="$(wc -l < "$data/$mode.times")" -v c="${commands[$mode]:-}" 'BEGIN {
    printf "publish (%s): %d files, %d KB in %.2f s (median of %d, range %s s), CPU %.2f s: %.1f ms",
      m, f, kb, w, n, r, u, 1000 * w / f
    if (c != "") printf " and %.1f FTP commands", c / f
    printf " per file\n" }'
  if [ -n "${summary[$mode]:-}" ]; then echo "${summary[$mode]}"; fi
}

echo "converted: $converted; $(( $(ls "$data/converted" | wc -l) + 2 )) files to publish with the two pages"
declare -A files kb commands summary
modes=(plain tls)
if [ -x "$build/bench/quorvel_publish_probe" ]; then
  # The dialog publishes a working folder: the pages beside the games folder.
  rm -rf "$data/working"
  mkdir -p "$data/working"
  cp -r "$data/converted" "$data/working/vyr_quorvel_games"
  cp "$build/bin/quorvel_gui.html" "$build/bin/vyr_quorvel.htm" "$data/working/"
  modes+=(dialog)
fi
for _ in $(seq "$runs"); do
  run plain
  run tls --cert "$data/server.pem"
  if [[ " ${modes[*]} " == *" dialog "* ]]; then run dialog; fi
done
for mode in "${modes[@]}"; do report "$mode"; done

# sftp: OpenSSH's sshd on a free port with a temporary configuration.
run_sftp() {
  local dir="$data/sshd" port
  rm -rf "$dir" && mkdir -p "$dir/home/public_html" "$dir/.ssh"
  ssh-keygen -q -t ed25519 -N "" -f "$dir/host_key"
  ssh-keygen -q -t ed25519 -N "" -f "$dir/id_bench"
  cp "$dir/id_bench.pub" "$dir/authorized_keys"
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat > "$dir/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile none
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
Subsystem sftp internal-sftp
ForceCommand internal-sftp -d $dir/home
CONFIG
  if [ "$(id -u)" = 0 ]; then mkdir -p /run/sshd; fi
  /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2> "$dir/sshd.log" &
  local server=$!
  for _ in $(seq 100); do
    (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null && break
    sleep 0.1
  done
  local TIMEFORMAT="%R %U %S"
  local status=0
  { time HOME="$dir" "$build/bin/quorvel-publish" --protocol sftp --host "127.0.0.1:$port" \
    --user "$(id -un)" --key "$dir/id_bench" \
    --host-key "$(ssh-keygen -lf "$dir/host_key.pub" | cut -d' ' -f2)" --timeout 600 \
    "$data/converted" > "$data/sftp.out" 2> "$data/sftp.err" || status=$?; } 2> "$data/sftp.time"
  if [ "$status" != 0 ]; then cat "$data/sftp.err"; fi
  awk '{ print $1, $2 + $3 }' "$data/sftp.time" >> "$data/sftp.times"
  kill "$server" 2> /dev/null || true
  wait "$server" 2> /dev/null || true
  files[sftp]=$(find "$dir/home/public_html" -type f | wc -l)
  kb[sftp]=$(du -sk --apparent-size "$dir/home/public_html" | cut -f1)
}
for _ in $(seq "$runs"); do run_sftp; done
report sftp

# s3 and webdav: the test servers of tests/publish_storage (a store that
# checks every request's Signature V4 with botocore; nginx with WebDAV, basic
# authentication and TLS), each run a first publication into a fresh folder.
# run_storage MODE: appends to MODE.times.
run_storage() {
  local mode=$1 dir="$data/$1" args port
  rm -rf "$dir" "$data/$mode.port" && mkdir -p "$dir/scratch"
  rm -f "$data/stdin" && mkfifo "$data/stdin"
  if [ "$mode" = s3 ]; then
    /usr/bin/python3 "$here/tests/publish_storage/s3_server.py" --bucket bench \
      --key-id AKIDBENCH --secret bench-secret --folder "$dir/bucket" \
      < "$data/stdin" > "$data/$mode.port" &
  else
    /usr/bin/python3 "$here/tests/publish_storage/webdav_server.py" --folder "$dir/dav" \
      --user bench --password bench < "$data/stdin" > "$data/$mode.port" &
  fi
  local server=$!
  exec 3> "$data/stdin"
  for _ in $(seq 100); do [ "$(wc -l < "$data/$mode.port")" -ge $([ "$mode" = s3 ] && echo 1 || echo 2) ] && break; sleep 0.1; done
  port=$(head -1 "$data/$mode.port")
  if [ "$mode" = s3 ]; then
    args=(--protocol s3 --endpoint "http://127.0.0.1:$port" --bucket bench)
  else
    args=(--protocol webdav --host "https://127.0.0.1:$port/dav/" --user bench
      --fingerprint "$(sed -n 2p "$data/$mode.port")")
  fi
  local TIMEFORMAT="%R %U %S"
  local status=0
  { time XDG_DATA_HOME="$dir/scratch" AWS_ACCESS_KEY_ID=AKIDBENCH \
    AWS_SECRET_ACCESS_KEY=bench-secret QUORVEL_FTP_PASSWORD=bench \
    "$build/bin/quorvel-publish" "${args[@]}" --timeout 600 "$data/converted" \
    > "$data/$mode.out" 2> "$data/$mode.err" || status=$?; } 2> "$data/$mode.time"
  if [ "$status" != 0 ]; then cat "$data/$mode.err"; fi
  awk '{ print $1, $2 + $3 }' "$data/$mode.time" >> "$data/$mode.times"
  exec 3>&-
  wait "$server" 2> /dev/null || true
  local stored="$dir/bucket"
  if [ "$mode" = webdav ]; then stored="$dir/dav/www/dav"; fi
  files[$mode]=$(find "$stored" -type f | wc -l)
  kb[$mode]=$(du -sk --apparent-size "$stored" | cut -f1)
}
for _ in $(seq "$runs"); do
  run_storage s3
  run_storage webdav
done
report s3
report webdav
