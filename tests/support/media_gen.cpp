/*
 * Builds small recordings for tests by running the real ffmpeg, and reads their properties back as
 * text with ffprobe. The makers assemble an argument list, inputs first and the output path last,
 * and hand it to ffmpeg_make, which puts the program and its quiet flags in front and asserts a
 * zero exit code. The two-track recording also needs espeak-ng, whose speech file must exist
 * before ffmpeg runs.
 */
#include "media_gen.h"

#include <gtest/gtest.h>

#include "media/process.h"
#include "media/tools.h"

namespace brelvik::testing {

void ffmpeg_make(const std::vector<std::string>& args) {
    std::vector<std::string> cmd = {media::FFMPEG, "-y", "-hide_banner", "-loglevel", "error"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    const auto r = media::run_capture(cmd);
    // ASSERT_EQ returns from this function only, so a maker that calls it still runs to its own
    // end.
    ASSERT_EQ(r.exit_code, 0) << r.output;
}

// At least one of the two flags must be true: ffmpeg cannot write an output without an input.
void make_clip(const std::string& out, double seconds, bool with_audio, bool with_video) {
    const std::string d = std::to_string(seconds);
    std::vector<std::string> args;
    if (with_video) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=" + d});
    }
    if (with_audio) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=" + d});
    }
    // ffmpeg applies options to the next file named, so the codecs must follow all inputs to
    // belong to the output.
    if (with_video)
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (with_audio) args.insert(args.end(), {"-c:a", "aac"});
    args.push_back(out);
    ffmpeg_make(args);
}

void make_scenes_recording(const std::string& out) {
    // concat needs scenes of one size; four of 10 s give 40 s, as long as the sound. The quotes
    // keep the commas inside the expression. The tone sounds while mod(t,8) exceeds 5: at 14 s (6)
    // it does, at 12 s (4) it does not.
    ffmpeg_make({"-f", "lavfi", "-i",
                 "testsrc2=s=160x120:r=10:d=10[a];color=c=red:s=160x120:r=10:d=10[b];"
                 "testsrc=s=160x120:r=10:d=10[c];color=c=blue:s=160x120:r=10:d=10[d];"
                 "[a][b][c][d]concat=n=4,format=yuv420p",
                 "-f", "lavfi", "-i", "aevalsrc='0.6*sin(2*PI*700*t)*gt(mod(t,8),5)':s=8000:d=40",
                 "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", out});
}

void make_two_track_recording(const std::string& out, const std::string& scratch_wav) {
    const auto spoken = media::run_capture(
        {"espeak-ng", "-w", scratch_wav, "-s", "150",
         "This is the microphone track. Here I talk about the game and explain what happens "
         "next in the round."});
    ASSERT_EQ(spoken.exit_code, 0) << spoken.output;
    // eval=frame recomputes the volume as time passes. The speech is delayed 10000 ms and padded
    // to 30 s, or -shortest would cut the recording where it ends. The order of the maps makes the
    // noise a:0 and the speech a:1, which the metadata options rely on.
    ffmpeg_make({"-f",
                 "lavfi",
                 "-i",
                 "testsrc2=s=160x90:r=25:d=30",
                 "-f",
                 "lavfi",
                 "-i",
                 "anoisesrc=r=48000:a=0.1:d=30:c=brown:seed=5,"
                 "volume='if(between(t,20,24),6,1)':eval=frame",
                 "-i",
                 scratch_wav,
                 "-filter_complex",
                 "[2:a]aresample=48000,adelay=10000:all=1,apad=whole_dur=30[mic]",
                 "-map",
                 "0:v",
                 "-map",
                 "1:a",
                 "-map",
                 "[mic]",
                 "-c:v",
                 "libx264",
                 "-preset",
                 "ultrafast",
                 "-c:a",
                 "aac",
                 "-metadata:s:a:0",
                 "handler_name=Game",
                 "-metadata:s:a:1",
                 "handler_name=Mic",
                 "-metadata:s:a:1",
                 "language=eng",
                 "-shortest",
                 out});
}

void make_tone_tracks_recording(const std::string& out, const std::string& rate) {
    // The rate stays text, so a fraction such as 30000/1001 reaches ffmpeg exact.
    ffmpeg_make({"-f",   "lavfi",   "-i",      "testsrc2=s=160x90:d=12:r=" + rate,
                 "-f",   "lavfi",   "-i",      "sine=f=500:r=48000:d=12",
                 "-f",   "lavfi",   "-i",      "sine=f=700:r=48000:d=12",
                 "-map", "0:v",     "-map",    "1:a",
                 "-map", "2:a",     "-ac:a:1", "1",
                 "-c:v", "libx264", "-preset", "ultrafast",
                 "-c:a", "aac",     out});
}

std::string probe(const std::string& file, const std::string& entries,
                  const std::string& select_streams) {
    std::vector<std::string> cmd = {media::FFPROBE, "-v", "error"};
    if (!select_streams.empty()) cmd.insert(cmd.end(), {"-select_streams", select_streams});
    cmd.insert(cmd.end(),
               {"-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1", file});
    auto r = media::run_capture(cmd);
    // Trims the end only: "h264\naac\n" becomes "h264\naac", one value per line.
    while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == ' '))
        r.output.pop_back();
    return r.output;
}

}  // namespace brelvik::testing
