#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it with any options given. Unless a
# "server:" option names another server, it first starts the reference server on loopback
# (port 8077 if free, else a free one) with its database in the user's data folder, holding the
# example gallery on first start and making an account at a new name's first sign-in; the
# server stops when the program exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGRANULON_TESTS=OFF
cmake --build build -j"$(nproc)" --target granulon make_gallery

for arg in "$@"; do
  case "$arg" in server:*) exec ./build/granulon "$@" ;; esac
done

data="${XDG_DATA_HOME:-$HOME/.local/share}/granulon"
umask 077 # the database and the server's log are the user's alone
mkdir -p "$data"
mkdir -p build/gallery
./build/server/gallery/make_gallery build/gallery

log=$(mktemp)
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -f "$log"
}
trap stop_server EXIT

start_server() { # port; sets server_pid and port, or returns 1
  : >"$log"
  python3 server/granulon_server.py serve --db "$data/server.db" --host 127.0.0.1 --port "$1" \
    --gallery build/gallery --open-signup --exit-with-parent >"$log" 2>>"$data/server.log" &
  server_pid=$!
  for _ in $(seq 100); do
    if grep -q '^listening on ' "$log"; then
      port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$log" | head -n 1)
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || { server_pid=""; return 1; }
    sleep 0.1
  done
  kill "$server_pid" 2>/dev/null || true
  server_pid=""
  return 1
}

if ! start_server 8077 && ! start_server 0; then
  echo "The local simulation server did not start; see $data/server.log" >&2
  exit 1
fi
echo "Local simulation server on 127.0.0.1:$port (data in $data)"
status=0
./build/granulon "server:127.0.0.1:$port" "$@" || status=$?
exit "$status"
