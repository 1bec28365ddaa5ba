#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs those that exercise the parallel particle step;
# exits non-zero on any failure or race report.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TSAN_JOBS:-$(nproc)}
dir=build-tsan
tests=(step_parallel_test reaction_parallel_test)

echo "== parallel step under ThreadSanitizer"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRANULON_TSAN=ON
cmake --build "$dir" -j"$jobs" --target "${tests[@]}"
status=0
for t in "${tests[@]}"; do
    log="$dir/$t.tsan.log"
    if ! TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" SDL_VIDEODRIVER=dummy \
        "$dir/tests/$t" >"$log" 2>&1; then
        echo "$t failed under ThreadSanitizer:"
        tail -n 60 "$log"
        status=1
    elif grep -q "WARNING: ThreadSanitizer" "$log"; then
        echo "$t: ThreadSanitizer report:"
        grep -A 30 "WARNING: ThreadSanitizer" "$log" | head -n 60
        status=1
    else
        echo "$t: no race reported"
    fi
done
exit $status
