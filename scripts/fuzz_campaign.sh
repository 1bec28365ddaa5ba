#!/usr/bin/env bash
# A long fuzzing campaign, not part of the test script: every libFuzzer target runs for the given
# time, a few at once, each from the seeds kept in fuzz/corpus/<target> and from what earlier
# campaigns found (build-fuzz/campaign/<target>). Prints executions, coverage and findings per
# target; findings (crash, leak, time-out, out-of-memory inputs) are kept under
# build-fuzz/campaign/findings/<target>/ and make the script fail.
#
#   bash scripts/fuzz_campaign.sh [seconds per target, default 600] [targets at once, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
parallel=${2:-3}
root=$PWD

echo "== building the fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRANULON_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" >/dev/null

camp=$root/build-fuzz/campaign
mkdir -p "$camp/findings" "$camp/logs" "$camp/seeds"
./build-fuzz/fuzz/seed_corpus "$camp/seeds"

run_one() {
  local name=$1 bin=$root/build-fuzz/fuzz/$1
  local work
  work=$(mktemp -d)
  mkdir -p "$camp/$name" "$camp/findings/$name"
  local seeds=("$camp/seeds/$name")
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  # New inputs go to the campaign's own corpus (the first folder); the seeds are only read.
  (cd "$work" && TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1 \
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$camp/findings/$name/" "$camp/$name" "${seeds[@]}" \
      > "$camp/logs/$name.log" 2>&1) || true
  rm -rf "$work"
}

targets=()
for bin in build-fuzz/fuzz/*_fuzz; do
  [ -x "$bin" ] && targets+=("$(basename "$bin")")
done
echo "== ${#targets[@]} targets, ${secs}s each, $parallel at a time"
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "-- start $name ($(date -u +%H:%M:%S))"
  run_one "$name" &
  running=$((running + 1))
done
wait

echo "== results"
printf "%-24s %14s %8s %10s %9s\n" target executions edges corpus findings
total=0
for name in "${targets[@]}"; do
  log=$camp/logs/$name.log
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo "?")
  corpus=$(find "$camp/$name" -type f | wc -l)
  found=$(find "$camp/findings/$name" -type f | wc -l)
  total=$((total + found))
  printf "%-24s %14s %8s %10s %9s\n" "$name" "$execs" "$cov" "$corpus" "$found"
done
if [ "$total" -gt 0 ]; then
  echo "== $total finding(s): see $camp/findings and $camp/logs"
  exit 1
fi
echo "== no findings"
