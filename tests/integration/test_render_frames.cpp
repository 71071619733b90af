// Every frame and every beep where the plan puts it. Recordings whose frames carry their own
// numbers and whose tracks beep with the flash frames are built in both engines with parts at
// 1x, 2x, 3x and 6x whose cuts fall between source frames. The output is read back: the frames
// each part shows, the number of frames, each beep against the picture (by timestamps and by
// decoded samples), and each track's length against the picture's.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "render/export.h"
#include "scoring/autofit.h"
#include "support/defaults.h"
#include "support/marked_media.h"
#include "support/scratch.h"
#include "support/words.h"

using namespace brelvik;
using brelvik::testing::MarkedRecording;
using brelvik::testing::MarkedTrack;
using brelvik::testing::ScratchDir;
namespace bt = brelvik::testing;

namespace {

constexpr double kSyncLimit = 0.020;
// The sped-up parts' beeps against their flashes, on average.
constexpr double kSpedUpMeanLimit = 0.006;
// The sound ends with the picture to within this, as the file states its length.
constexpr double kEndLimit = 0.002;

// The speeds of H, M and L parts (speech plays at 1x).
struct Speeds {
    double h = 3.0, m = 2.0, l = 6.0;
};

struct Case {
    const char* name;
    MarkedRecording recording;
    const Timeline* timeline = nullptr;  // the ten-second one when none
    Speeds speeds{};
};

// Speech parts play at 1x, H at 3x, M at 2x, L at 6x; the cuts fall between frames at every
// rate, and 8.5 s is a half frame at 25 fps.
const Timeline kTimeline = {{0.00, 2.07, SegmentClass::H, true},
                            {2.07, 4.51, SegmentClass::L, false},
                            {4.51, 6.63, SegmentClass::M, false},
                            {6.63, 8.50, SegmentClass::H, false},
                            {8.50, 10.0, SegmentClass::H, true}};

// Minutes of parts of every kind, each cut between frames: what a long build joins.
Timeline long_timeline(double seconds) {
    const double lengths[] = {2.07, 2.44, 2.12, 1.87, 3.31, 1.53};
    const SegmentClass classes[] = {SegmentClass::H, SegmentClass::L, SegmentClass::M,
                                    SegmentClass::H, SegmentClass::H, SegmentClass::L};
    Timeline t;
    double at = 0.0;
    for (size_t i = 0; at < seconds; ++i) {
        const double end = std::min(seconds, at + lengths[i % 6]);
        t.push_back({at, end, classes[i % 6], i % 6 == 0 || i % 6 == 4});
        at = end;
    }
    return t;
}
const Timeline kTwoMinutes = long_timeline(120.0);
// Long parts at 1.5x and 10x, so that each holds many beeps (0.6 s apart in the recording).
const Timeline kLongParts = {{0.00, 2.07, SegmentClass::H, true},
                             {2.07, 14.51, SegmentClass::H, false},
                             {14.51, 40.37, SegmentClass::M, false},
                             {40.37, 43.0, SegmentClass::H, true}};
const Timeline kTenMinutes = long_timeline(600.0);

double factor(const Segment& s, const Speeds& v) {
    if (s.speech) return 1.0;
    return s.cls == SegmentClass::H ? v.h : s.cls == SegmentClass::M ? v.m : v.l;
}

// One part of the output as planned: its first source frame, frames and speed.
struct Part {
    long long first = 0;
    long long frames = 0;
    double k = 1.0;
};

std::vector<Part> planned_parts(const Timeline& timeline, const Speeds& v, double rate,
                                double seconds) {
    std::vector<Part> parts;
    const long long last = std::llround(seconds * rate);
    for (const Segment& s : timeline) {
        Part p;
        p.first = std::llround(s.start * rate);
        const long long n = std::min(last, std::llround(s.end * rate)) - p.first;
        p.k = factor(s, v);
        p.frames = p.k == 1.0 ? n : std::max(1LL, std::llround(static_cast<double>(n) / p.k));
        parts.push_back(p);
    }
    return parts;
}

// Whether source frame n exists (a VFR recording holds every third frame in the last second of
// every three, and all flash frames).
bool exists(const MarkedRecording& rec, long long n) {
    if (!rec.vfr) return true;
    return n % 90 < 60 || n % 3 == 0 || n % bt::flash_period(rec) == bt::kFirstFlash;
}
long long shown_at(const MarkedRecording& rec, double frame) {
    auto n = static_cast<long long>(std::floor(frame + 1e-6));
    while (n > 0 && !exists(rec, n)) --n;
    return n;
}

class FramesAndSync : public ::testing::TestWithParam<Case>, public bt::ScratchWithTemp {};

TEST_P(FramesAndSync, every_frame_and_beep_is_where_the_plan_puts_it) {
    const MarkedRecording rec = GetParam().recording;
    // Recordings whose streams start apart are Matroska, as screen recorders write them (an
    // MP4's empty edit is read by ffmpeg as a first frame held until the picture starts).
    bool apart = rec.picture_start != 0.0;
    for (const MarkedTrack& t : rec.tracks) apart = apart || t.start != 0.0;
    const std::string source = dir.file(apart ? "marked.mkv" : "marked.mp4");
    bt::make_marked(source, rec);
    const double rate = static_cast<double>(rec.rate_num) / static_cast<double>(rec.rate_den);
    const Timeline& timeline = GetParam().timeline ? *GetParam().timeline : kTimeline;
    const Speeds& v = GetParam().speeds;
    const std::vector<Part> parts = planned_parts(timeline, v, rate, rec.seconds);
    long long planned = 0;
    for (const Part& p : parts) planned += p.frames;
    // The estimate shown under the strip and in the summary counts the same frames.
    EXPECT_NEAR(
        scoring::estimate_output_duration(timeline, {v.h, v.m, v.l}, rec.rate_num, rec.rate_den) *
            rate,
        static_cast<double>(planned), 1e-6);

    render::RenderParams p = bt::default_render_params();
    p.preset = "ultrafast";
    p.speeds.speed_h = v.h;
    p.speeds.speed_m = v.m;
    p.speeds.speed_l = v.l;
    p.audio_m_mode = brelvik::scoring::audio_mode_of("Speed");
    p.audio_l_mode = brelvik::scoring::audio_mode_of("Speed");
    p.keep_tracks = rec.tracks.size() > 1;
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast engine" : "standard engine");
        p.fast = fast;
        const std::string out = dir.file(fast ? "fast.mp4" : "standard.mp4");
        std::vector<std::string> said;
        JobReporter reporter;
        reporter.log = [&said](const std::string& line) { said.push_back(line); };
        const render::BuildResult r = render::export_smart(source, timeline, out, p, reporter);
        ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
        // Fast mode copies the whole groups of pictures inside the 1x parts where it can (also
        // from the steady stretches of a variable-rate recording; HEVC is encoded whole).
        const bool copies = fast && rec.keyint > 0 && rec.codec == "h264";
        EXPECT_EQ(std::count(said.begin(), said.end(), "log_copy_on"), copies ? 1 : 0);
        const bt::Seen seen = bt::read_marked(out);
        ASSERT_EQ(seen.numbers.size(), seen.times.size());
        EXPECT_EQ(static_cast<long long>(seen.numbers.size()), planned);
        ASSERT_EQ(seen.tracks.size(), rec.tracks.size());

        // The frames each part shows: its first source frame first, then every k-th within half
        // an output frame; where the first belongs to no frame (VFR), the one before it.
        size_t at = 0;
        std::vector<size_t> part_of;
        for (size_t i = 0; i < parts.size(); ++i) {
            const Part& part = parts[i];
            for (long long j = 0; j < part.frames && at < seen.numbers.size(); ++j, ++at) {
                part_of.push_back(i);
                const double ideal =
                    static_cast<double>(part.first) + static_cast<double>(j) * part.k;
                const long long n = seen.numbers[at];
                if (j == 0) {
                    EXPECT_EQ(n, shown_at(rec, ideal)) << "part " << i << " opens";
                    continue;
                }
                // Below 1x a frame is held over several output frames, up to one frame long.
                const double slack = part.k < 1.0 ? 1.0 : std::max(0.5, part.k / 2.0);
                EXPECT_LE(static_cast<double>(n), ideal + slack + 1e-6)
                    << "part " << i << " frame " << j;
                EXPECT_GE(n, shown_at(rec, ideal - slack)) << "part " << i << " frame " << j;
                if (!rec.vfr && part.k >= 1.0 && at > 0 && part_of[at - 1] == i) {
                    EXPECT_GT(n, seen.numbers[at - 1]) << "part " << i << " repeats at " << j;
                }
            }
        }

        // Each flash frame's time in the output, from the frames around it.
        // Source frame, output time and the part that shows it.
        struct Flash {
            long long n;
            double at;
            size_t part;
        };
        std::vector<Flash> flashes;
        const long long period = bt::flash_period(rec);
        for (size_t j = 0; j + 1 < seen.numbers.size(); ++j) {
            // A part that opens on a flash (not held over from the part before).
            const bool opens =
                j == 0 || (part_of[j - 1] != part_of[j] && seen.numbers[j - 1] != seen.numbers[j]);
            if (opens && seen.numbers[j] % period == bt::kFirstFlash)
                flashes.push_back({seen.numbers[j], seen.times[j], part_of[j]});
            if (part_of.size() <= j + 1 || part_of[j] != part_of[j + 1]) continue;
            // A flash first shown by frame j + 1, or skipped between j and j + 1.
            const long long a = seen.numbers[j], b = seen.numbers[j + 1];
            for (long long n = a + 1; n <= b; ++n) {
                if (n % period != bt::kFirstFlash) continue;
                const double at = seen.times[j] + (seen.times[j + 1] - seen.times[j]) *
                                                      static_cast<double>(n - a) /
                                                      static_cast<double>(b - a);
                flashes.push_back({n, at, part_of[j]});
            }
        }
        ASSERT_GT(flashes.size(), 10u);
        const double picture_length = static_cast<double>(seen.numbers.size()) / rate;
        for (size_t t = 0; t < seen.tracks.size(); ++t) {
            SCOPED_TRACE("track " + std::to_string(t + 1));
            const bt::SeenTrack& track = seen.tracks[t];
            const std::vector<double> timed = bt::beep_onsets(track.timed);
            const std::vector<double> decoded = bt::beep_onsets(track.samples);
            int heard = 0;
            std::vector<double> sped_up;  // by timestamps, in the sped-up parts
            // The spread of sound minus picture, for the record: by timestamps, by samples.
            double low[2] = {1e9, 1e9}, high[2] = {-1e9, -1e9};
            for (const auto& [n, at_time, part] : flashes) {
                // A late track has no beeps before its start.
                if (static_cast<double>(n) / rate < rec.tracks[t].start + 0.01) continue;
                const auto nearest = [&](const std::vector<double>& onsets, double want) {
                    double best = 1e9;
                    for (const double o : onsets)
                        best = std::abs(o - want) < std::abs(best - want) ? o : best;
                    return best;
                };
                const double by_time = nearest(timed, at_time);
                ++heard;
                EXPECT_NEAR(by_time, at_time, kSyncLimit) << "by timestamps, flash at " << at_time;
                const double by_samples = nearest(decoded, at_time - seen.picture_start);
                EXPECT_NEAR(by_samples, at_time - seen.picture_start, kSyncLimit)
                    << "by decoded samples, flash at " << at_time;
                const double offsets[2] = {by_time - at_time,
                                           by_samples - (at_time - seen.picture_start)};
                if (parts[part].k > 1.0) sped_up.push_back(offsets[0]);
                for (int m = 0; m < 2; ++m) {
                    low[m] = std::min(low[m], offsets[m]);
                    high[m] = std::max(high[m], offsets[m]);
                }
            }
            // The file states the sound's length; decoding adds the last packet's padding.
            const double stored_gap = track.stored_end - seen.picture_start - picture_length;
            const double decoded_gap =
                static_cast<double>(track.samples.size()) / 48000.0 - picture_length;
            std::printf(
                "[measured] %s %s track %zu: %d beeps, sound-picture %+.1f..%+.1f ms by "
                "timestamps, %+.1f..%+.1f ms by samples; %zu of %lld frames; sound ends "
                "%+.1f ms from the picture as stored, %+.1f ms decoded; %d jumps\n",
                GetParam().name, fast ? "fast" : "standard", t + 1, heard, low[0] * 1e3,
                high[0] * 1e3, low[1] * 1e3, high[1] * 1e3, seen.numbers.size(), planned,
                stored_gap * 1e3, decoded_gap * 1e3, track.jumps);
            EXPECT_GT(heard, 10);
            // The tempo's stages shift single sounds by a few milliseconds either way, but never
            // the sped-up sound as a whole.
            if (!sped_up.empty()) {
                double mean = 0.0;
                for (const double o : sped_up) mean += o / static_cast<double>(sped_up.size());
                EXPECT_NEAR(mean, 0.0, kSpedUpMeanLimit) << sped_up.size() << " sped-up beeps";
            }
            EXPECT_EQ(track.jumps, 0) << "timestamp jumps in the sound";
            EXPECT_NEAR(stored_gap, 0.0, kEndLimit) << "the sound's stored end";
            EXPECT_GE(decoded_gap, -kEndLimit);
            EXPECT_LE(decoded_gap, 1024.0 / 48000.0 + kEndLimit)
                << "more than one packet's padding";
            EXPECT_NEAR(track.start, seen.picture_start, 1.0 / rate);
        }
    }
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

MarkedRecording with(MarkedRecording s, void (*change)(MarkedRecording&)) {
    change(s);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, FramesAndSync,
    ::testing::Values(
        Case{"cfr_25", with({}, [](MarkedRecording& s) { s.rate_num = 25; })},
        Case{"cfr_29_97",
             with({}, [](MarkedRecording& s) { s.rate_num = 30000, s.rate_den = 1001; })},
        Case{"cfr_30", MarkedRecording{}},
        Case{"two_minutes_29_97",
             with({},
                  [](MarkedRecording& s) {
                      s.rate_num = 30000, s.rate_den = 1001;
                      s.seconds = 120.0;
                  }),
             &kTwoMinutes},
        Case{"cfr_60", with({}, [](MarkedRecording& s) { s.rate_num = 60; })},
        Case{"speeds_1_5_and_10",
             with({},
                  [](MarkedRecording& s) {
                      s.seconds = 43.0;
                      s.keyint = 30;
                  }),
             &kLongParts, Speeds{1.5, 10.0, 6.0}},
        Case{"highlights_slowed_to_0_8", with({}, [](MarkedRecording& s) { s.rate_num = 25; }),
             nullptr, Speeds{0.8, 2.0, 6.0}},
        Case{"vfr_30", with({}, [](MarkedRecording& s) { s.vfr = true; })},
        Case{"sound_late", with({},
                                [](MarkedRecording& s) {
                                    s.tracks = {{2, 1.5}};
                                })},
        Case{"sound_early", with({},
                                 [](MarkedRecording& s) {
                                     s.picture_start = 1.5;
                                     s.tracks = {{2, -1.5}};
                                 })},
        Case{"mono_mic_late_and_stereo_game", with({},
                                                   [](MarkedRecording& s) {
                                                       s.tracks = {{2, 0.0}, {1, 1.0}};
                                                   })},
        Case{"vfr_30_key_every_1s", with({},
                                         [](MarkedRecording& s) {
                                             s.vfr = true;
                                             s.keyint = 30;
                                         })},
        Case{"key_every_1s_b_frames", with({},
                                           [](MarkedRecording& s) {
                                               s.keyint = 30;
                                               s.bframes = 3;
                                           })},
        Case{"hevc_key_every_1s_25", with({},
                                          [](MarkedRecording& s) {
                                              s.rate_num = 25;
                                              s.codec = "hevc";
                                              s.keyint = 25;
                                              s.bframes = -1;
                                          })},
        Case{"sound_late_29_97_key_every_1s", with({},
                                                   [](MarkedRecording& s) {
                                                       s.rate_num = 30000;
                                                       s.rate_den = 1001;
                                                       s.tracks = {{2, 1.5}};
                                                       s.keyint = 30;
                                                   })}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

MarkedRecording ten_minutes(int num, int den) {
    MarkedRecording s;
    s.rate_num = num;
    s.rate_den = den;
    s.seconds = 600.0;
    return s;
}

// Ten-minute builds: hundreds of joined parts. Too long for every run of the suite; run them
// with --gtest_also_run_disabled_tests.
INSTANTIATE_TEST_SUITE_P(
    DISABLED_TenMinutes, FramesAndSync,
    ::testing::Values(Case{"ten_minutes_29_97", ten_minutes(30000, 1001), &kTenMinutes},
                      Case{"ten_minutes_30", ten_minutes(30, 1), &kTenMinutes},
                      Case{"ten_minutes_59_94", ten_minutes(60000, 1001), &kTenMinutes}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
