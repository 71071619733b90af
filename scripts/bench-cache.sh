#!/usr/bin/env bash
# What remembering analyses saves: on the ten-minute benchmark recording, a first "Create
# highlight" (level 3), then a second one with the level changed to 4, with and without the
# remembered series, and the analysis alone both ways and at a level not analysed before. The
# cache lives in WORK_DIR/cache.
#   bash scripts/bench-cache.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-build/bench-fast}"
mkdir -p "$work"
cli=./build/bin/brelvik-cli
[ -x "$cli" ] || bash scripts/build.sh
source scripts/bench-lib.sh
rec=$(bench_recording)
export XDG_CACHE_HOME="$work/cache"
rm -rf "$XDG_CACHE_HOME"


time_it first_level3              "$cli" "$rec" -q --standard --level 3 -o "$work/cache_l3.mp4"
time_it second_level4_cache       "$cli" "$rec" -q --standard --level 4 -o "$work/cache_l4.mp4"
time_it second_level4_no_cache    "$cli" "$rec" -q --standard --level 4 --no-cache -o "$work/cache_l4_nc.mp4"
time_it analysis_cache            "$cli" "$rec" -q --standard --level 4 --analyze-only
time_it analysis_no_cache         "$cli" "$rec" -q --standard --level 4 --analyze-only --no-cache
# Another level moves the scene threshold: only the scene pass runs.
time_it analysis_level2_cache     "$cli" "$rec" -q --standard --level 2 --analyze-only

echo
echo "second run, without / with the cache: $(ratio "${T[second_level4_no_cache]}" "${T[second_level4_cache]}")"
echo "analysis, without / with the cache:   $(ratio "${T[analysis_no_cache]}" "${T[analysis_cache]}")"
echo "analysis, without / with the cache, new level: $(ratio "${T[analysis_no_cache]}" "${T[analysis_level2_cache]}")"
cmp -s "$work/cache_l4.mp4" "$work/cache_l4_nc.mp4" && echo "level-4 outputs with and without the cache: identical" \
  || echo "level-4 outputs with and without the cache: differ"
