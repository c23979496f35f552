#!/usr/bin/env bash
# Installs what building, running and testing Quorvel needs, and nothing that is
# already there. Safe to run again and again.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config clang-format ccache
  # core tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils clang libclang-rt-14-dev
  # desktop application
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin libqt6svg6
  libgl-dev xvfb xauth imagemagick xdg-utils desktop-file-utils
  # publishing: FTP/FTPS (Poco), SFTP (libssh); the servers the tests run on loopback
  libpoco-dev libssh-dev python3-pyftpdlib openssl
  openssh-server openssh-client python3-paramiko proftpd-core proftpd-mod-crypto
  # S3-compatible storage and WebDAV (libcurl); the S3 store of the tests checks
  # signatures with botocore, the WebDAV server is nginx with its DAV modules
  libcurl4-openssl-dev python3-botocore nginx-core libnginx-mod-http-dav-ext
  # packaging and its checks
  dpkg-dev fakeroot file lintian appstream shared-mime-info librsvg2-bin scdoc
  libfile-mimeinfo-perl  # xdg-mime reads file types through it
  # the comparison in the benchmarks
  scid
  # viewer pages and browser tests
  chromium
  # test oracle for the position codes
  pgn-extract
  # measurements
  time
  # the Windows build (make windows) and its tests under Wine
  g++-mingw-w64-x86-64-posix wine64
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Node.js may come from elsewhere with npm inside it; ask Debian only when absent.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Refresh the package lists once, only when one of them is unknown to apt.
  for p in "${missing[@]}"; do
    if ! apt-cache show "$p" >/dev/null 2>&1; then
      as_root apt-get update -qq
      break
    fi
  done
  # Server packages (sshd, proftpd) must not start system daemons: the tests run
  # their own on loopback with temporary configurations.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    as_root sh -c "printf '#!/bin/sh\nexit 101\n' > $policy && chmod +x $policy"
    trap 'as_root rm -f "$policy"' EXIT
  fi
  as_root apt-get install -y -qq "${missing[@]}" ||
    { as_root apt-get update -qq && as_root apt-get install -y -qq "${missing[@]}"; }
fi

# Front-end packages, exactly as the lock file pins them.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$here/web/package-lock.json" ]; then
  stamp="$here/web/node_modules/.install-stamp"
  if [ ! -f "$stamp" ] || [ "$here/web/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/web" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
