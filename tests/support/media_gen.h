// Small media files made with ffmpeg's own sources, for tests that run the real tools.
#pragma once

#include <string>
#include <vector>

namespace brelvik::testing {

// Runs ffmpeg with "-y -hide_banner -loglevel error" and the given arguments; fails the test
// when it does not succeed.
void ffmpeg_make(const std::vector<std::string>& args);

// A clip of `seconds` of a test pattern with a sine tone (or without sound).
void make_clip(const std::string& out, double seconds, bool with_audio = true,
               bool with_video = true);

// A 40 s recording of four 10 s scenes (two test patterns, red, blue: hard cuts) at 10 fps, with a
// 700 Hz tone for the last 2 s of every 8.
void make_scenes_recording(const std::string& out);

// A 30 s recording of two audio tracks: track 1 "Game" is brown noise, six times louder from
// 20 s to 24 s; track 2 "Mic" (language "eng") is silent but for a spoken sentence from 10 s to
// about 17 s (made with espeak-ng). The picture is a 160x90 test pattern at 25 fps.
void make_two_track_recording(const std::string& out, const std::string& scratch_wav);

// 12 s of a 160x90 test pattern at `rate` ("25", "30000/1001") with two sound tracks: a 500 Hz
// stereo tone and a 700 Hz mono one.
void make_tone_tracks_recording(const std::string& out, const std::string& rate);

// ffprobe's value of one entry (such as "format=duration" or "stream=codec_name") as text.
std::string probe(const std::string& file, const std::string& entries,
                  const std::string& select_streams = "");

}  // namespace brelvik::testing
