#!/usr/bin/env bash
# Times fast mode against the standard mode on a generated recording of about ten minutes
# (1280x720, 30 fps): one plain decode, both analyses, both builds, both end-to-end runs, and the
# floor of a build (one plain decode of the input plus one encode of the finished output with the
# same preset and quality). Every analysis measures (--no-cache), so that remembered series do not
# flatter a figure. With LONG=1 it then measures the peak memory of a fast build of a six-hour
# timeline of 2,000 segments (a low-resolution recording made for it).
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
time_it analysis_std    "$cli" "$rec" -q --standard --no-cache --analyze-only --analysis-json "$work/a.json"
time_it analysis_fast   "$cli" "$rec" -q --no-cache --analyze-only --fast
time_it build_std       "$cli" "$rec" -q --standard --from-analysis "$work/a.json" -o "$work/std.mp4"
time_it build_fast      "$cli" "$rec" -q --from-analysis "$work/a.json" --fast -o "$work/fast.mp4"
time_it end_to_end_std  "$cli" "$rec" -q --standard --no-cache -o "$work/e2e_std.mp4"
time_it end_to_end_fast "$cli" "$rec" -q --no-cache --fast -o "$work/e2e_fast.mp4"
# The floor: what any build that encodes every output frame once must at least spend.
time_it floor_encode    ffmpeg -y -hide_banner -loglevel error -i "$work/fast.mp4" \
                          -c:v libx264 -preset veryfast -crf 23 -c:a aac -b:a 160k "$work/floor.mp4"
floor=$(echo "${T[decode]} + ${T[floor_encode]}" | bc -l)

segments=$(grep -c '^OK ' "$work/build_std.log" || true)
echo
echo "kept segments:                        $segments"
echo "output length, standard / fast:       $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/std.mp4") / $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/fast.mp4") s"
echo "fast analysis / plain decode:         $(ratio "${T[analysis_fast]}" "${T[decode]}")   (target <= 1.8)"
echo "standard analysis / plain decode:     $(ratio "${T[analysis_std]}" "${T[decode]}")"
echo "floor (decode + encode):              $(printf '%.1f' "$floor") s"
echo "fast build / floor:                   $(ratio "${T[build_fast]}" "$floor")   (target <= 1.15)"
echo "fast build / standard build:          $(ratio "${T[build_fast]}" "${T[build_std]}")"
echo "end to end, standard / fast:          $(ratio "${T[end_to_end_std]}" "${T[end_to_end_fast]}")   (target >= 2)"

[ "${LONG:-0}" = 1 ] || exit 0
# Six hours at 160x90, 5 fps, and a saved analysis whose timeline has 2,000 segments of 10.8 s
# (H, M, L in turn), so that no six-hour analysis is needed.
long="$work/six_hours.mp4"
if [ ! -f "$long" ]; then
  echo "making $long …" >&2
  ffmpeg -y -hide_banner -loglevel error -f lavfi -i "testsrc2=s=160x90:r=5:d=21600" \
    -f lavfi -i "sine=f=440:r=8000:d=21600" -c:v libx264 -preset ultrafast -g 50 \
    -c:a aac -b:a 32k "$long"
fi
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$long")
{
  printf '{"version":1,"input":"%s","duration":%s,"parameters":{},' "$long" "$duration"
  printf '"hi_top_pct":22,"mid_top_pct":55,"estimate_sec":0,"windows":[],"timeline":['
  for i in $(seq 0 1999); do
    start=$(echo "$i * 10.8" | bc -l)
    end=$(echo "($i + 1) * 10.8" | bc -l)
    [ "$i" = 1999 ] && end=$duration
    cls=$(echo "H M L" | cut -d' ' -f$((i % 3 + 1)))
    [ "$i" = 0 ] || printf ','
    printf '{"start":%s,"end":%s,"cls":"%s","speech":false}' "$start" "$end" "$cls"
  done
  printf ']}'
} > "$work/six_hours.json"

# Peak resident memory of a command and all its children, sampled every 0.2 s.
peak_memory() {
  "$@" >/dev/null 2>"$work/long_build.log" &
  local pid=$! peak=0
  while kill -0 "$pid" 2>/dev/null; do
    local sum=0
    for p in $pid $(pgrep -P "$pid" || true); do
      local kb; kb=$(awk '/VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
      sum=$((sum + ${kb:-0}))
    done
    [ "$sum" -gt "$peak" ] && peak=$sum
    sleep 0.2
  done
  wait "$pid"
  echo "$peak"
}
t0=$(now)
peak=$(peak_memory "$cli" "$long" -q --from-analysis "$work/six_hours.json" --fast -o "$work/six_hours_fast.mp4")
echo "six-hour timeline, 2000 segments:     $(printf '%.1f' "$(echo "$(now) - $t0" | bc -l)") s, peak memory $((peak / 1024)) MB   (target < 1024 MB)"
