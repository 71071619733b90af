#!/usr/bin/env bash
# Makes a deterministic sample recording of two minutes from ffmpeg's own sources and a spoken
# passage from espeak-ng: calm stretches, loud moving action with hard cuts, and speech.
#   bash scripts/make-sample.sh [OUTPUT]     (default: sample/sample_recording.mp4)
# SAMPLE_SIZE (default 320x180) and SAMPLE_RATE (default 25) set the picture; SAMPLE_KEYINT puts
# a key frame every that many frames exactly, as screen recorders do (default: at most every 50,
# and at scene cuts).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-sample/sample_recording.mp4}"
mkdir -p "$(dirname "$out")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

espeak-ng -v en -s 150 -w "$work/speech.wav" \
  "Welcome back. This is the part of the match where I explain the plan. \
We hold the left side, wait for the second wave, and then push together. \
Remember to keep your distance and watch the corners. Here they come." >/dev/null 2>&1

size="${SAMPLE_SIZE:-320x180}"
rate="${SAMPLE_RATE:-25}"
calm() { echo "color=c=0x2f4f6f:s=$size:r=$rate:d=$1,noise=alls=4:allf=t:all_seed=$2,format=yuv420p"; }
# Action: four hard-cut scenes of moving patterns, two seconds each, repeated.
action() {
  local n=$1 parts="" i
  for ((i = 0; i < n; i++)); do
    case $((i % 4)) in
      0) parts+="testsrc2=s=$size:r=$rate:d=2,format=yuv420p[a$i];" ;;
      1) parts+="mandelbrot=s=$size:r=$rate,trim=duration=2,format=yuv420p[a$i];" ;;
      2) parts+="life=s=$size:r=$rate:mold=10:ratio=0.1:seed=$i,trim=duration=2,format=yuv420p[a$i];" ;;
      3) parts+="cellauto=s=$size:r=$rate:rule=110:seed=$i,trim=duration=2,format=yuv420p[a$i];" ;;
    esac
  done
  echo "$parts"
}

# Video: calm 30 s, action 20 s, talk 20 s (calm picture), calm 25 s, action 24 s.
graph="$(calm 30 1)[c1];$(action 10)"
for ((i = 0; i < 10; i++)); do graph+="[a$i]"; done
graph+="concat=n=10[act1];$(calm 20 2)[talk];$(calm 25 3)[c2];"
graph+="$(action 12 | sed 's/\[a\([0-9]*\)\]/[b\1]/g')"
for ((i = 0; i < 12; i++)); do graph+="[b$i]"; done
graph+="concat=n=12[act2];[c1][act1][talk][c2][act2]concat=n=5[v];"
# Audio: a quiet room, loud bursts in the action, the spoken passage in the talk.
graph+="anoisesrc=c=pink:a=0.01:r=48000:d=30:seed=7[q1];"
graph+="anoisesrc=c=white:a=0.35:r=48000:d=20:seed=8,volume='0.4+0.6*gt(mod(t,2),1)':eval=frame[l1];"
graph+="[1:a]aresample=48000,apad=whole_dur=20[s];"
graph+="anoisesrc=c=pink:a=0.01:r=48000:d=25:seed=9[q2];"
graph+="anoisesrc=c=white:a=0.35:r=48000:d=24:seed=10,volume='0.4+0.6*gt(mod(t,2),1)':eval=frame[l2];"
graph+="[q1][l1][s][q2][l2]concat=n=5:v=0:a=1,pan=stereo|c0=c0|c1=c0[aout]"

keys=(-g 50)
if [ -n "${SAMPLE_KEYINT:-}" ]; then
  keys=(-x264-params "keyint=$SAMPLE_KEYINT:min-keyint=$SAMPLE_KEYINT:scenecut=0")
fi
ffmpeg -y -hide_banner -loglevel error -f lavfi -i "nullsrc=s=16x16:d=1" -i "$work/speech.wav" \
  -filter_complex "$graph" -map "[v]" -map "[aout]" \
  -c:v libx264 -preset veryfast -crf 26 "${keys[@]}" -threads 1 -c:a aac -b:a 128k -movflags +faststart \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out"
echo "$out"
