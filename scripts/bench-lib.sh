# Shared by the benchmark scripts (sourced): the benchmark recording and the timing of a step.
# Expects `work` to name the working folder.

# Makes (once) the recording of about ten minutes, 1280x720 at 30 fps, and prints its path. With
# KEYINT, its key frames are exactly that many frames apart.
bench_recording() {
  local keyint=${1:-}
  local tag=${keyint:+_key$keyint}
  local rec="$work/ten_minutes$tag.mp4"
  if [ ! -f "$rec" ]; then
    # The two-minute sample made natively at 1280x720, 30 fps, five times over.
    echo "making $rec …" >&2
    SAMPLE_KEYINT=$keyint SAMPLE_SIZE=1280x720 SAMPLE_RATE=30 \
      bash scripts/make-sample.sh "$work/two_minutes_720p$tag.mp4" >/dev/null
    ffmpeg -y -hide_banner -loglevel error -stream_loop 4 -i "$work/two_minutes_720p$tag.mp4" -c copy "$rec"
  fi
  echo "$rec"
}

now() { date +%s.%N; }
declare -A T
# time_it NAME COMMAND…: runs the command (its output in $work/NAME.log), keeps and prints its time.
time_it() {
  local name=$1; shift
  local t0; t0=$(now)
  "$@" >/dev/null 2>"$work/$name.log" || { echo "$name failed:"; tail -5 "$work/$name.log"; exit 1; }
  T[$name]=$(echo "$(now) - $t0" | bc -l)
  printf '%-28s %7.1f s\n' "$name" "${T[$name]}"
}

ratio() { echo "scale=2; $1 / $2" | bc -l; }
