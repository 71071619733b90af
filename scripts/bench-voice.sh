#!/usr/bin/env bash
# What the voice model costs and what it finds. First the time of fast mode's analysis of a
# generated recording of about an hour (1280x720, 30 fps) with the speech band and with the voice
# model (target: the voice model adds at most 10 %); then how well each finds speech in mixes of
# real read speech over game-like sound (scripts/bench_speech.py, which needs Debian's
# pocketsphinx-testdata and python3).
#   bash scripts/bench-voice.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-build/bench-voice}"
mkdir -p "$work"
cli=./build/bin/brelvik-cli
[ -x "$cli" ] || bash scripts/build.sh

source scripts/bench-lib.sh
ten=$(bench_recording)
rec="$work/one_hour.mp4"
if [ ! -f "$rec" ]; then
  ffmpeg -y -hide_banner -loglevel error -stream_loop 5 -i "$ten" -c copy "$rec"
fi
echo "recording: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$rec") s"

time_it analysis_fast_band  "$cli" "$rec" -q --no-cache --analyze-only --fast --speech-detector band
time_it analysis_fast_voice "$cli" "$rec" -q --no-cache --analyze-only --fast --speech-detector voice
echo "voice model / speech band, fast analysis: $(ratio "${T[analysis_fast_voice]}" "${T[analysis_fast_band]}")   (target <= 1.10)"
echo

python3 scripts/bench_speech.py "$cli"
