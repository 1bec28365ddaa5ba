#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a bounded time; any crash, leak,
# time-out or memory blow-up fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-10}
jobs=${FUZZ_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}

echo "== fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRANULON_FUZZ=ON
cmake --build build-fuzz -j"$jobs"

corpus=build-fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"
./build-fuzz/fuzz/seed_corpus "$corpus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for bin in build-fuzz/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  mkdir -p "$corpus/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "-- $name (${secs}s)"
  if ! (cd "$work" && TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$OLDPWD/$bin" -max_total_time="$secs" -timeout=5 -rss_limit_mb=2048 -print_final_stats=0 \
        "$OLDPWD/$corpus/$name" "${seeds[@]/#/$OLDPWD/}" > "$work/$name.log" 2>&1); then
    echo "FAILED: $name"
    tail -n 60 "$work/$name.log"
    status=1
  fi
done
[ "$status" = 0 ] && echo "== fuzzing found nothing"
exit "$status"
