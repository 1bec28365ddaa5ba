#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it with any options given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGRANULON_TESTS=OFF
cmake --build build -j"$(nproc)" --target granulon
exec ./build/granulon "$@"
