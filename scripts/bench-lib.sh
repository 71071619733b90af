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

# Makes (once) a recording made the way streaming software writes one and prints its path:
# SIZE (1920x1080 or 1280x720) at 60 fps, x264 "veryfast" (B-frames, CABAC, deblocking) at
# 6 Mbit/s with a key frame every 2 s, AAC game sound (stereo) and a microphone track (mono),
# MINUTES long. The picture costs little to make (flat scenes, a moving block and hard cuts in
# the action, as the sample's sound has them); the encoder's settings are the real ones. Longer
# recordings repeat a ten-minute one packet for packet.
streaming_recording() {
  local size=$1 minutes=$2
  local tag="stream_${size#*x}p60"
  local rec="$work/${tag}_${minutes}min.mp4"
  [ -f "$rec" ] && { echo "$rec"; return; }
  local ten="$work/${tag}_10min.mp4"
  if [ ! -f "$ten" ]; then
    echo "making $ten …" >&2
    local sound="$work/sample_sound.mp4"
    [ -f "$sound" ] || SAMPLE_SIZE=64x36 bash scripts/make-sample.sh "$sound" >/dev/null
    # The sample's two minutes: calm 30 s, action 20 s, talk 20 s, calm 25 s, action 24 s.
    local action="between(mod(t\,119)\,30\,50)+between(mod(t\,119)\,95\,119)"
    ffmpeg -y -hide_banner -loglevel error \
      -f lavfi -i "color=c=0x2f4f6f:s=$size:r=60:d=595" -stream_loop 4 -i "$sound" \
      -filter_complex "[0:v]drawbox=x=0:y=0:w=iw:h=ih:color=0x804020:t=fill:enable='($action)*lt(mod(t\,4)\,2)',drawbox=x='mod(t*900\,iw-240)':y='ih/3+ih/5*sin(t*5)':w=240:h=240:color=white:t=fill:enable='$action',format=yuv420p[v];[1:a]asplit[game][m];[m]pan=mono|c0=c0,volume=0.6[mic]" \
      -map "[v]" -map "[game]" -map "[mic]" -t 595 \
      -c:v libx264 -preset veryfast -b:v 6000k -maxrate 6000k -bufsize 12000k \
      -x264-params keyint=120:min-keyint=120:scenecut=0 \
      -c:a aac -b:a 160k -metadata:s:a:0 title=Game -metadata:s:a:1 title=Mic "$ten"
  fi
  if [ "$minutes" != 10 ]; then
    echo "making $rec …" >&2
    ffmpeg -y -hide_banner -loglevel error -stream_loop $((minutes / 10 - 1)) -i "$ten" \
      -map 0 -c copy "$rec"
  fi
  echo "$rec"
}

# peak_memory NAME COMMAND…: runs the command (its output in $work/NAME.log), keeps its time in
# T[NAME] and the peak resident memory of it and all its children, in MB, in M[NAME].
declare -A M
peak_memory() {
  local name=$1; shift
  local t0; t0=$(now)
  local peak
  peak=$(python3 scripts/peak_memory.py "$@" 2>"$work/$name.log") ||
    { echo "$name failed:"; tail -5 "$work/$name.log"; exit 1; }
  T[$name]=$(echo "$(now) - $t0" | bc -l)
  M[$name]=$peak
  printf '%-28s %7.1f s %6s MB\n' "$name" "${T[$name]}" "$peak"
}
