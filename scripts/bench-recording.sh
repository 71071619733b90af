#!/usr/bin/env bash
# Makes (once) the benchmarks' recording of about ten minutes, 1280x720 at 30 fps, in WORK_DIR and
# prints its path.
#   bash scripts/bench-recording.sh WORK_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
work="$1"
mkdir -p "$work"
rec="$work/ten_minutes.mp4"
if [ ! -f "$rec" ]; then
  # The two-minute sample made natively at 1280x720, 30 fps, five times over.
  echo "making $rec …" >&2
  SAMPLE_SIZE=1280x720 SAMPLE_RATE=30 bash scripts/make-sample.sh "$work/two_minutes_720p.mp4" >/dev/null
  ffmpeg -y -hide_banner -loglevel error -stream_loop 4 -i "$work/two_minutes_720p.mp4" -c copy "$rec"
fi
echo "$rec"
