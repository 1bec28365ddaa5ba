#!/usr/bin/env bash
# Two builds of a benchmark compared in one run on the same processors: for each scene, each
# round runs one process of the old build and one of the new (which goes first alternates from
# round to round), so that both see the same machine load. Each process prints the median frame
# of its run as "MS ms, LIVE live..." (sim_bench and frame_bench do with a scene and a worker
# count). Prints per scene the ns per live particle of each build, min and median over the
# rounds, the ratio new/old of the medians, and the median of the rounds' paired ratios, which is
# the figure to judge a change by on a shared machine, and the ratio of the builds' 20th
# percentiles: with many short rounds (say 40 rounds of FRAMES=10) the steadiest figure where the
# machine's speed changes within seconds, since a slowed round only ever adds time.
# Usage: bench/side_by_side.sh OLD_BENCH NEW_BENCH [ROUNDS] [WORKERS]
#   SCENES="1 2 3 4" picks the scenes (the benchmark's numbers), CPUS="a,b" the processors (by
#   default the last WORKERS of the machine); FRAMES=n passes a frame count (warm-up left out).
#   NAMES="a,b,c" names the scenes of a benchmark whose scenes are not the standard ones.
#   TOGETHER=1 runs the two processes of a round at the same time instead, one on CPUS and one on
#   OTHER_CPUS (by default the WORKERS processors before CPUS), swapping the processors from round
#   to round: on a machine whose load moves within seconds, both then see the same moment.
set -euo pipefail
old=${1:?usage: side_by_side.sh OLD_BENCH NEW_BENCH [ROUNDS] [WORKERS]}
new=${2:?usage: side_by_side.sh OLD_BENCH NEW_BENCH [ROUNDS] [WORKERS]}
rounds=${3:-5}
workers=${4:-1}
count=$(nproc)
if [ "$count" -lt "$workers" ]; then
  echo "needs $workers processors, has $count" >&2
  exit 1
fi
cpus=${CPUS:-$(seq -s, $((count - workers)) $((count - 1)))}
other_cpus=${OTHER_CPUS:-$(seq -s, $((count - 2 * workers)) $((count - workers - 1)))}
read -r -a scenes <<<"${SCENES:-1 2 3 4}"
names=("empty" "dust at rest" "falling" "gas cloud" "packed")
# A benchmark with scenes of its own names them, e.g. NAMES="no glow,fire,lava".
if [ -n "${NAMES:-}" ]; then IFS=, read -r -a names <<<"$NAMES"; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One run: "ns_per_particle frame_ms" from the benchmark's one-scene line.
run_one() {
  local line
  line=$(taskset -c "${3:-$cpus}" "$1" "$2" "$workers" ${FRAMES:+"$FRAMES"} | head -n 1)
  awk -v line="$line" 'BEGIN {
    n = split(line, f, " ")
    ms = f[1] + 0; live = f[3] + 0
    if (n < 4 || f[2] != "ms," || f[4] !~ /^live/) { print "unreadable: " line > "/dev/stderr"; exit 1 }
    printf "%.3f %.4f\n", (live > 0 ? ms * 1e6 / live : 0), ms
  }'
}

# Prints "min median p20" of column $2 of file $1 (p20: the 20th percentile).
stats() {
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s %s %s\n", v[1], m, v[int(NR / 5) + 1] }'
}

echo "old: $old"
echo "new: $new"
if [ "${TOGETHER:-0}" = 1 ]; then
  echo "processors $cpus and $other_cpus at the same time, swapped each round"
else
  echo "processors $cpus, one build after the other"
fi
echo "$workers worker(s), $rounds rounds; ns per live particle (frame ms)"
printf "%-13s %21s %21s %8s %8s %8s\n" scene "old min / median" "new min / median" new/old paired p20
for scene in "${scenes[@]}"; do
  : >"$out/old" && : >"$out/new" && : >"$out/pairs"
  for round in $(seq "$rounds"); do
    if [ "${TOGETHER:-0}" = 1 ]; then
      if [ $((round % 2)) -eq 1 ]; then ca=$cpus cb=$other_cpus; else ca=$other_cpus cb=$cpus; fi
      run_one "$old" "$scene" "$ca" >"$out/a" &
      run_one "$new" "$scene" "$cb" >"$out/b" &
      wait
      a=$(cat "$out/a") && b=$(cat "$out/b")
    elif [ $((round % 2)) -eq 1 ]; then
      a=$(run_one "$old" "$scene") && b=$(run_one "$new" "$scene")
    else
      b=$(run_one "$new" "$scene") && a=$(run_one "$old" "$scene")
    fi
    echo "$a" >>"$out/old"
    echo "$b" >>"$out/new"
    awk -v a="${a%% *}" -v b="${b%% *}" 'BEGIN { printf "%.4f\n", (a > 0 ? b / a : 0) }' >>"$out/pairs"
  done
  read -r omin omed op20 <<<"$(stats "$out/old" 1)"
  read -r nmin nmed np20 <<<"$(stats "$out/new" 1)"
  read -r _ oms <<<"$(stats "$out/old" 2)"
  read -r _ nms <<<"$(stats "$out/new" 2)"
  read -r _ pair <<<"$(stats "$out/pairs" 1)"
  awk -v s="${names[$scene]:-$scene}" -v a="$omin" -v b="$omed" -v c="$nmin" -v d="$nmed" -v p="$pair" \
    -v oms="$oms" -v nms="$nms" -v op20="$op20" -v np20="$np20" 'BEGIN {
      printf "%-13s %9.1f / %9.1f %9.1f / %9.1f %8.3f %8.3f %8.3f   (%.2f -> %.2f ms)\n",
        s, a, b, c, d, (b > 0 ? d / b : 0), p, (op20 > 0 ? np20 / op20 : 0), oms, nms }'
done
