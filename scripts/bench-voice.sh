#!/usr/bin/env bash
# What the voice model costs and what it finds. First the model's own speed (bench_voice), then
# the processor time of fast mode's analysis of ten minutes at 640x360 and of about an hour at
# 1280x720 (30 fps) with the speech band and with the voice model (target: the voice model adds
# at most 10 %); then how well each finds speech in mixes of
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
declare -A C
ten=$(bench_recording)
rec="$work/one_hour.mp4"
if [ ! -f "$rec" ]; then
  ffmpeg -y -hide_banner -loglevel error -stream_loop 5 -i "$ten" -c copy "$rec"
fi
echo "recording: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$rec") s"

./build/bin/bench_voice --benchmark_min_time=3 | tail -1

# Processor time (user + system, all threads and the tools) of a command, in seconds.
cpu_of() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{print $1 + $2}'; }
small="$work/ten_minutes_360p.mp4"
if [ ! -f "$small" ]; then
  ffmpeg -y -hide_banner -loglevel error -f lavfi -i "testsrc2=s=640x360:r=30:d=600" -i "$ten" \
    -map 0:v -map 1:a -t 600 -c:v libx264 -preset veryfast -g 60 -c:a aac "$small"
fi
for detector in band voice; do
  C[$detector]=$(cpu_of "$cli" "$small" -q --no-cache --analyze-only --fast --speech-detector $detector)
  echo "640x360, 10 min, $detector: ${C[$detector]} s of processor time"
done
echo "voice model / speech band, processor time at 360p: $(ratio "${C[voice]}" "${C[band]}")   (target <= 1.10)"

time_it analysis_fast_band  "$cli" "$rec" -q --no-cache --analyze-only --fast --speech-detector band
time_it analysis_fast_voice "$cli" "$rec" -q --no-cache --analyze-only --fast --speech-detector voice
echo "voice model / speech band, fast analysis: $(ratio "${T[analysis_fast_voice]}" "${T[analysis_fast_band]}")   (target <= 1.10)"
echo

python3 scripts/bench_speech.py "$cli"
python3 scripts/bench_speech_hard.py "$cli"
