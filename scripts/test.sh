#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test: the unit and end-to-end suite,
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the parallel
# step under ThreadSanitizer, and each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${GRANULON_LOOPBACK_ONLY:-}" ]; then
  bash scripts/deps.sh test
  # The rest runs in a network namespace of its own that has only loopback, so a test that
  # reaches off the machine fails instead of sending anything. Without root, a user namespace
  # gives the rights to make one.
  echo "== the tests run with only the loopback network"
  ns="unshare --net"
  [ "$(id -u)" = 0 ] || ns="unshare --user --map-root-user --net"
  if $ns -- true 2>/dev/null; then
    exec $ns -- env GRANULON_LOOPBACK_ONLY=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' \
      scripts/test.sh "$@"
  fi
  echo "!! this machine refuses a network namespace ($ns): the tests run on its network" >&2
fi
jobs=$(nproc)

echo "== build and run the suite"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" -LE e2e --timeout 900)
echo "== the server's suite on PostgreSQL, served by gunicorn with 3 workers"
bash scripts/with_postgres.sh env GRANULON_TEST_GUNICORN_WORKERS=3 PYTHONDONTWRITEBYTECODE=1 bash -c \
  'GRANULON_TEST_DB=$GRANULON_TEST_PG /usr/bin/python3 -m unittest discover -s server/tests -t server/tests'
echo "== end-to-end tests in a real window"
# One at a time: each runs Xvfb and the program flat out.
(cd build && ctest --output-on-failure -L e2e --timeout 900)
echo "== the program's server tests against gunicorn on PostgreSQL"
bash scripts/with_postgres.sh env GRANULON_TEST_PYTHON=/usr/bin/python3 bash -c \
  "cd build && ctest --output-on-failure -j$jobs -R 'ReferenceServer|OnlineServer|OnlineFresh' --timeout 900 && \
   ctest --output-on-failure -L e2e -R 'online_browser|update' --timeout 900"

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DGRANULON_SANITIZE=ON -DGRANULON_BENCH=OFF -DGRANULON_E2E=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" -LE e2e --timeout 1800)

if [ -f scripts/tsan.sh ]; then bash scripts/tsan.sh; fi
if [ -f scripts/fuzz.sh ]; then bash scripts/fuzz.sh; fi
echo "== all test stages passed"
