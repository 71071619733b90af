// Recordings that say, in every frame and every beep, where they came from: each frame carries
// its own number as a barcode, every `period`-th frame is a white flash, and each track beeps
// (1 kHz, 50 ms) exactly when a flash frame begins. A built output is read back frame by frame
// and sample by sample, so that sync and frame placement are measured rather than assumed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brelvik::testing {

struct MarkedTrack {
    int channels = 2;
    double start = 0.0;  // seconds after the first picture (negative: before it)
};

struct MarkedRecording {
    long long rate_num = 30;  // frames per second as a fraction; for a VFR recording the rate
    long long rate_den = 1;   // of its fastest stretches
    // Variable frame rate: the last second of every three holds only every third frame.
    bool vfr = false;
    double seconds = 10.0;
    std::vector<MarkedTrack> tracks = {{}};
    // The picture's first frame in the container's clock (the sound then starts before it).
    double picture_start = 0.0;
    // How the picture is coded: "h264" or "hevc"; a key frame every `keyint` frames exactly as
    // screen recorders place them (0: the encoder's own choice); B-frames as given (0: none; the
    // HEVC encoder's own choice when negative).
    std::string codec = "h264";
    int keyint = 0;
    int bframes = 0;
};

// Frames between two flashes, and the number of the first flash frame.
int flash_period(const MarkedRecording& rec);
constexpr int kFirstFlash = 7;

// Writes the recording (H.264 and AAC, in the container the name's extension asks for).
void make_marked(const std::string& path, const MarkedRecording& rec);

// What a file holds, read back.
struct SeenTrack {
    double start = 0.0;                 // the stream's start time
    std::vector<std::int16_t> samples;  // mono, 48 kHz, as decoded from the first sample
    std::vector<std::int16_t> timed;    // the same placed by its timestamps from 0
    // Packets that do not start 1024 samples after the one before (by more than one sample).
    int jumps = 0;
    // Where the last packet ends by its stored duration: the sound's length as the file states
    // it (decoding gives the last packet's encoder padding as well, up to 1023 samples).
    double stored_end = 0.0;
};
struct Seen {
    double picture_start = 0.0;
    std::vector<double> times;       // every frame's presentation time
    std::vector<long long> numbers;  // the source frame number each shows
    std::vector<bool> flashes;
    std::vector<SeenTrack> tracks;
};
Seen read_marked(const std::string& path);

// Track `track` (from 0) of a file decoded to mono 48 kHz samples: from its first sample, or
// placed by its timestamps from 0 (gaps filled, overlaps cut).
std::vector<std::int16_t> decode_sound(const std::string& path, size_t track, bool timed);

// The first loud sample after at least 40 ms of quiet, in seconds from the first sample.
std::vector<double> beep_onsets(const std::vector<std::int16_t>& samples);

}  // namespace brelvik::testing
