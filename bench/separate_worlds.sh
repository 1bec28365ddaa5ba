#!/usr/bin/env bash
# What the machine gives three workers of the particle step when they share no data: each loaded
# scene runs for one worker alone on a processor, then as three separate processes at once (three
# worlds, one worker each, on three processors), then as one process of three workers on the same
# three. The separate processes' figure, the sum of their speeds against the one alone, is what a
# step that lost nothing to its threads could reach; on a shared machine whose processors now and
# then run far slower, both fall short of 3 together.
# Usage: bench/separate_worlds.sh SIM_BENCH [ROUNDS]; CPUS="a b c" picks the three processors
# (by default the last three).
set -euo pipefail
bench=${1:?usage: separate_worlds.sh SIM_BENCH [ROUNDS]}
rounds=${2:-5}
count=$(nproc)
if [ "$count" -lt 3 ]; then
  echo "needs three processors, has $count" >&2
  exit 1
fi
read -r -a cpus <<<"${CPUS:-$((count - 3)) $((count - 2)) $((count - 1))}"
all_cpus=$(IFS=,; echo "${cpus[*]}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The median frame of one run: the first field of the benchmark's one-scene line.
frame_ms() { cut -d' ' -f1 "$1"; }
# The median of the numbers in column $2 of file $1.
median() { cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

names=("" "dust at rest" "100k falling water+dust" "gas cloud" "packed inner area")
echo "processors ${cpus[*]}; frame times in ms; ratios against the one worker alone"
for scene in 1 2 3 4; do
  echo "${names[$scene]}:"
  ratios="$out/ratios$scene"
  for round in $(seq "$rounds"); do
    taskset -c "${cpus[0]}" "$bench" "$scene" 1 >"$out/alone"
    for k in 0 1 2; do
      taskset -c "${cpus[$k]}" "$bench" "$scene" 1 >"$out/separate$k" &
    done
    wait
    taskset -c "$all_cpus" "$bench" "$scene" 3 >"$out/together"
    awk -v a="$(frame_ms "$out/alone")" -v s0="$(frame_ms "$out/separate0")" \
      -v s1="$(frame_ms "$out/separate1")" -v s2="$(frame_ms "$out/separate2")" \
      -v t="$(frame_ms "$out/together")" -v round="$round" -v ratios="$ratios" 'BEGIN {
        separate = a / s0 + a / s1 + a / s2
        printf "  round %d: alone %.2f; three separate %.2f %.2f %.2f, %.2fx; three workers %.2f, %.2fx\n",
          round, a, s0, s1, s2, separate, t, a / t
        print separate, a / t >>ratios
      }'
  done
  printf "  medians: three separate %.2fx, three workers %.2fx\n" "$(median "$ratios" 1)" \
    "$(median "$ratios" 2)"
done
