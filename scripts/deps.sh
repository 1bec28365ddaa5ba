#!/usr/bin/env bash
# Debian packages: "run" for building and running the program, "test" adds what the tests need.
set -euo pipefail
run_pkgs="build-essential cmake pkg-config libsdl1.2-dev libbz2-dev libsodium-dev python3"
test_pkgs="$run_pkgs libgtest-dev libx11-dev libxdamage-dev xvfb xdotool imagemagick x11-utils clang libclang-rt-14-dev python3 gunicorn python3-psycopg postgresql iproute2"
want=$run_pkgs
[ "${1:-run}" = test ] && want=$test_pkgs
missing=""
for p in $want; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends $missing
fi
