#!/usr/bin/env bash
# Benchmarks on recordings made the way streaming software writes them (`streaming_recording` in
# bench-lib.sh: 60 fps, x264 "veryfast" with B-frames, a key frame every 2 s, two AAC tracks), on
# two cores (CORES, default "0,1"). For each size (SIZES, default "1920x1080 1280x720"; empty for none) and length
# in minutes (LENGTHS, default "10 60"): one plain decode; the fast analysis (against the decode,
# with its peak memory and the size of what it leaves in the cache); the time to the first
# picture of the strip in the window; the fast build with and without copying, with music and
# every track, and (at 10 minutes) the standard build, each with its peak memory, against the
# floor (the decode and one encode of the finished output). MEMORY=1 then measures the peak
# memory of fast builds of a 1080p60 recording of 10 minutes, 1 hour and 6 hours (the six-hour
# one built from the one-hour analysis laid six times end to end), so that growth shows;
# MEMORY_LENGTHS (default "10 60 360") chooses among those lengths.
#   bash scripts/bench-long.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-build/bench-long}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"  # the cache folder is taken only as an absolute path
cli=./build/bin/brelvik-cli
[ -x "$cli" ] || bash scripts/build.sh
cores=${CORES:-0,1}
pin=(taskset -c "$cores")

source scripts/bench-lib.sh
music="$work/music.mp3"
[ -f "$music" ] || ffmpeg -y -hide_banner -loglevel error -f lavfi -i "sine=f=330:d=30" "$music"

# bench_one REC NAME: every figure of one recording.
bench_one() {
  local rec=$1 name=$2 minutes=$3
  echo "== $name"
  time_it "${name}_decode" "${pin[@]}" ffmpeg -hide_banner -loglevel error -i "$rec" -f null -
  rm -rf "$work/cache_$name"
  XDG_CACHE_HOME="$work/cache_$name" peak_memory "${name}_analysis" "${pin[@]}" "$cli" "$rec" -q \
    --analyze-only --analysis-json "$work/$name.json"
  if [ -x ./build/bin/bench_first_strip ]; then
    local first
    first=$(XDG_CACHE_HOME="$work/cache_first_$name" QT_QPA_PLATFORM=offscreen \
      "${pin[@]}" ./build/bin/bench_first_strip "$rec" 2>/dev/null)
    rm -rf "$work/cache_first_$name"
    printf '%-28s %7s s\n' "${name}_first_strip" "$first"
  fi
  peak_memory "${name}_copy"    "${pin[@]}" "$cli" "$rec" -q --from-analysis "$work/$name.json" -o "$work/${name}_copy.mp4"
  peak_memory "${name}_no_copy" "${pin[@]}" "$cli" "$rec" -q --from-analysis "$work/$name.json" --no-copy -o "$work/${name}_no_copy.mp4"
  peak_memory "${name}_music"   "${pin[@]}" "$cli" "$rec" -q --from-analysis "$work/$name.json" --music "$music" --keep-tracks -o "$work/${name}_music.mp4"
  if [ "$minutes" -le 10 ]; then
    peak_memory "${name}_standard" "${pin[@]}" "$cli" "$rec" -q --standard --from-analysis "$work/$name.json" -o "$work/${name}_standard.mp4"
  fi
  time_it "${name}_encode" "${pin[@]}" ffmpeg -y -hide_banner -loglevel error -i "$work/${name}_no_copy.mp4" \
    -c:v libx264 -preset veryfast -crf 23 -c:a aac -b:a 160k "$work/${name}_encode.mp4"
  local floor; floor=$(echo "${T[${name}_decode]} + ${T[${name}_encode]}" | bc -l)
  local out; out=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/${name}_copy.mp4")
  echo "   output length:                     $out s"
  echo "   analysis / decode:                 $(ratio "${T[${name}_analysis]}" "${T[${name}_decode]}")"
  echo "   cache entry:                       $(du -sk "$work/cache_$name" | cut -f1) kB"
  echo "   build with copying / floor:        $(ratio "${T[${name}_copy]}" "$floor")"
  echo "   build without copying / floor:     $(ratio "${T[${name}_no_copy]}" "$floor")"
  echo "   peak memory (MB): analysis ${M[${name}_analysis]}, copy ${M[${name}_copy]}, no copy ${M[${name}_no_copy]}, music and tracks ${M[${name}_music]}${M[${name}_standard]:+, standard ${M[${name}_standard]}}"
}

for size in ${SIZES-1920x1080 1280x720}; do
  for minutes in ${LENGTHS-10 60}; do
    bench_one "$(streaming_recording "$size" "$minutes")" "${size#*x}p60_${minutes}min" "$minutes"
  done
done

[ "${MEMORY:-0}" = 1 ] || exit 0
# Peak memory against length: the same 1080p60 recording at 10 minutes, 1 hour and 6 hours.
hour=$(streaming_recording 1920x1080 60)
[ -f "$work/1080p60_60min.json" ] ||
  "${pin[@]}" "$cli" "$hour" -q --analyze-only --no-cache --analysis-json "$work/1080p60_60min.json" 2>/dev/null
six=$(streaming_recording 1920x1080 360)
python3 - "$work/1080p60_60min.json" "$six" "$work/1080p60_360min.json" <<'PY'
import datetime, json, os, subprocess, sys
hour, six, out = sys.argv[1:4]
a = json.load(open(hour))
length = float(subprocess.check_output(["ffprobe", "-v", "error", "-show_entries",
                                        "format=duration", "-of", "csv=p=0", six]))
one = a["duration"]
times = round(length / one)
def shifted(items, k):
    out = []
    for item in items:
        item = dict(item)
        for key in ("start", "end", "speech_from", "speech_to"):
            if key in item:
                item[key] += k * one
        out.append(item)
    return out
a["windows"] = [w for k in range(times) for w in shifted(a["windows"], k)]
a["timeline"] = [s for k in range(times) for s in shifted(a["timeline"], k)]
a["timeline"][-1]["end"] = length
a["duration"] = length
a["input"] = six
st = os.stat(six)
a["input_size"] = st.st_size
a["input_modified"] = datetime.datetime.fromtimestamp(st.st_mtime, datetime.timezone.utc) \
    .strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
json.dump(a, open(out, "w"))
PY
for minutes in ${MEMORY_LENGTHS-10 60 360}; do
  rec=$(streaming_recording 1920x1080 "$minutes")
  [ -f "$work/1080p60_${minutes}min.json" ] ||
    "${pin[@]}" "$cli" "$rec" -q --analyze-only --no-cache --analysis-json "$work/1080p60_${minutes}min.json" 2>/dev/null
  peak_memory "memory_${minutes}min_copy" "${pin[@]}" "$cli" "$rec" -q --from-analysis "$work/1080p60_${minutes}min.json" -o "$work/memory_copy.mp4"
  peak_memory "memory_${minutes}min_no_copy" "${pin[@]}" "$cli" "$rec" -q --from-analysis "$work/1080p60_${minutes}min.json" --no-copy -o "$work/memory_no_copy.mp4"
done
echo
echo "peak memory of fast builds at ${MEMORY_LENGTHS-10 60 360} min (MB):"
for minutes in ${MEMORY_LENGTHS-10 60 360}; do
  printf '   %4s min: with copying %5s MB (%.2f s a minute), without %5s MB (%.2f s a minute)\n' \
    "$minutes" "${M[memory_${minutes}min_copy]}" "$(echo "${T[memory_${minutes}min_copy]} / $minutes" | bc -l)" \
    "${M[memory_${minutes}min_no_copy]}" "$(echo "${T[memory_${minutes}min_no_copy]} / $minutes" | bc -l)"
done
