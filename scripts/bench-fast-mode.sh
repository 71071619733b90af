#!/usr/bin/env bash
# Times fast mode against the standard mode on a generated recording of about ten minutes
# (1280x720, 30 fps): one plain decode, both analyses, both builds, and both end-to-end runs.
# Every analysis measures (--no-cache), so that remembered series do not flatter a figure.
#   bash scripts/bench-fast-mode.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-build/bench-fast}"
mkdir -p "$work"
cli=./build/bin/brelvik-cli
[ -x "$cli" ] || bash scripts/build.sh

source scripts/bench-lib.sh
rec=$(bench_recording)


time_it decode          ffmpeg -hide_banner -loglevel error -i "$rec" -f null -
time_it analysis_std    "$cli" "$rec" -q --no-cache --analyze-only --analysis-json "$work/a.json"
time_it analysis_fast   "$cli" "$rec" -q --no-cache --analyze-only --fast
time_it build_std       "$cli" "$rec" -q --from-analysis "$work/a.json" -o "$work/std.mp4"
time_it build_fast      "$cli" "$rec" -q --from-analysis "$work/a.json" --fast -o "$work/fast.mp4"
time_it end_to_end_std  "$cli" "$rec" -q --no-cache -o "$work/e2e_std.mp4"
time_it end_to_end_fast "$cli" "$rec" -q --no-cache --fast -o "$work/e2e_fast.mp4"

segments=$(grep -c '^OK ' "$work/build_std.log" || true)
echo
echo "kept segments:                        $segments"
echo "output length, standard / fast:       $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/std.mp4") / $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/fast.mp4") s"
echo "fast analysis / plain decode:         $(ratio "${T[analysis_fast]}" "${T[decode]}")   (target <= 1.8)"
echo "standard analysis / plain decode:     $(ratio "${T[analysis_std]}" "${T[decode]}")"
echo "fast build / standard build:          $(ratio "${T[build_fast]}" "${T[build_std]}")   (target <= 0.6)"
echo "end to end, standard / fast:          $(ratio "${T[end_to_end_std]}" "${T[end_to_end_fast]}")   (target >= 1.5)"
