#!/usr/bin/env bash
# Times fast mode's copying of unchanged parts on a generated recording of about ten minutes
# (1280x720, 30 fps, a key frame every 2 s as screen recorders write them): one plain decode, the
# fast analysis, the fast build with and without copying, and one encode of the finished output
# alone with the same preset and quality. Every analysis measures (--no-cache).
#   bash scripts/bench-copy.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-build/bench-copy}"
mkdir -p "$work"
cli=./build/bin/brelvik-cli
[ -x "$cli" ] || bash scripts/build.sh

source scripts/bench-lib.sh
rec=$(bench_recording 60)

time_it decode          ffmpeg -hide_banner -loglevel error -i "$rec" -f null -
time_it analysis_fast   "$cli" "$rec" -q --no-cache --analyze-only --analysis-json "$work/a.json"
time_it build_copy      "$cli" "$rec" --from-analysis "$work/a.json" -o "$work/copy.mp4"
time_it build_no_copy   "$cli" "$rec" -q --from-analysis "$work/a.json" --no-copy -o "$work/no_copy.mp4"
# What encoding the output's picture once costs, without reading the recording.
time_it output_encode   ffmpeg -y -hide_banner -loglevel error -i "$work/no_copy.mp4" \
                          -c:v libx264 -preset veryfast -crf 23 -c:a aac -b:a 160k "$work/encode.mp4"

length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/copy.mp4")
echo
echo "kept segments:                        $(grep -c '^OK ' "$work/build_copy.log" || true)"
echo "output length:                        $length s"
grep -h 'Copying' "$work/build_copy.log" || echo "nothing copied"
echo "frames, with / without copying:       $(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$work/copy.mp4") / $(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$work/no_copy.mp4")"
echo "fast build without / with copying:    $(ratio "${T[build_no_copy]}" "${T[build_copy]}")"
echo "fast build with copying / decode:     $(ratio "${T[build_copy]}" "${T[decode]}")"
echo "fast build with copying / one encode: $(ratio "${T[build_copy]}" "${T[output_encode]}")"
