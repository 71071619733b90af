#!/usr/bin/env bash
# What keeping a small picture per scoring window costs the analysis (target: at most 5 % more
# time), on the generated ten-minute recording (1280x720, 30 fps), and what the pictures weigh
# in the cache.
#   bash scripts/bench-thumbnails.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-build/bench-thumbnails}"
mkdir -p "$work"
[ -x build/bin/bench_thumbnails ] || bash scripts/build.sh
source scripts/bench-lib.sh
./build/bin/bench_thumbnails "$(bench_recording)"
