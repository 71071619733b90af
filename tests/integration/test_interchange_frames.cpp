// Each editor export read back clip by clip and compared with the build's own segment plan,
// frame for frame: source in-point, frames, speed, muted sound, the music under the muted parts,
// and the sound tracks carried. Segments start and end on half frames at 25 fps, where rounding
// in-point and length apart would run past the recording's last frame.
#include <gtest/gtest.h>

#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "i18n/catalogue.h"
#include "interchange/formats.h"
#include "render/export.h"
#include "render/segment_render.h"
#include "support/defaults.h"
#include "support/media_gen.h"
#include "support/scratch.h"

using namespace brelvik;
using brelvik::testing::ScratchDir;
using json = nlohmann::json;
using C = SegmentClass;

namespace {

// What an export says of one kept part (src_in in source frames; speed 1 where it names none).
struct Clip {
    // Output position and length in whole frames of the finished cut. The readers add up lengths
    // or read positions directly, so a gap or overlap in an export shows up as a wrong rec_in.
    long long rec_in = 0, frames = 0;
    // Kept as a double because a warped source's in-point is multiplied back by its speed and a
    // rational time need not land exactly on a frame.
    double src_in = 0.0;
    double speed = 1.0;
    bool muted = false;
};
// One stretch of the music bed: rec_in counts output frames, music_in counts frames from the start
// of the music. A part may need several stretches when the bed is shorter than what it has to
// fill.
struct MusicPiece {
    long long rec_in = 0, frames = 0, music_in = 0;
};
// The common shape the five readers reduce their format to, so that one set of checks serves them
// all. Clips and music pieces stand in the order the export lists them, and the checks rely on
// that order.
struct ReadBack {
    std::vector<Clip> clips;
    std::vector<MusicPiece> music;
    int sound_tracks = 0;
};

// The inner cuts fall at 50.5, 126.5, 202.5 and 250.5 frames at 25 fps. High, medium and low parts
// are mixed so that plain, sped-up and muted parts follow one another, and the last part is a
// sped-up one that ends with the recording.
const Timeline kTimeline = {{0, 2.02, C::H, true},
                            {2.02, 5.06, C::M, false},
                            {5.06, 8.1, C::L, false},
                            {8.1, 10.02, C::H, false},
                            {10.02, 12.0, C::L, false}};

// ---- readers ----

ReadBack read_otio(const std::string& text) {
    // The video track has to come before the sound tracks in the document: the mute state of a
    // sound clip is written onto a part that must already be in the list.
    ReadBack r;
    const json doc = json::parse(text);
    for (const json& track : doc["tracks"]["children"]) {
        long long at = 0;
        const bool video = track["kind"] == "Video";
        const bool music = track["name"] == "Music";
        // A track that is neither picture nor music counts as one carried sound track.
        if (!video && !music) ++r.sound_tracks;
        size_t n = 0;
        for (const json& item : track["children"]) {
            const long long frames =
                std::llround(item["source_range"]["duration"]["value"].get<double>());
            const long long in =
                std::llround(item["source_range"]["start_time"]["value"].get<double>());
            if (item["OTIO_SCHEMA"] == "Clip.2") {
                if (video) {
                    Clip c{at, frames, static_cast<double>(in)};
                    if (!item["effects"].empty()) c.speed = item["effects"][0]["time_scalar"];
                    r.clips.push_back(c);
                } else if (music) {
                    r.music.push_back({at, frames, in});
                } else if (n < r.clips.size()) {
                    // The n-th clip of a sound track speaks for the n-th part, and a disabled clip
                    // means muted. Gaps do not raise n, so a sound track has to hold a clip for
                    // each part, silent ones included. With several sound tracks the last one read
                    // decides.
                    r.clips[n].muted = !item["enabled"].get<bool>();
                }
                ++n;
            }
            // Clips and gaps both move the position on, which is how a music clip behind a gap
            // gets its place in the output.
            at += frames;
        }
    }
    return r;
}

// "N/Ds" as frames at the rate.
double fcp_frames(const QString& t, long long num, long long den) {
    // Zero is written without a fraction. Other times lose their trailing "s" and are split at the
    // slash: "1001/30000s" at 30000/1001 gives 1 frame, and whole seconds such as "5s" divide by
    // 1. The result is not rounded, so callers can choose where rounding belongs.
    if (t == "0s") return 0.0;
    const QStringList parts = t.chopped(1).split('/');
    const double seconds = parts[0].toDouble() / (parts.size() > 1 ? parts[1].toDouble() : 1.0);
    return seconds * static_cast<double>(num) / static_cast<double>(den);
}

// An asset-clip without a lane is a part; one with a lane is music attached to the part read last.
// Time-map points and volume changes also go to the last part, so the reader depends on them being
// nested inside or following their own clip.
ReadBack read_fcpxml(const std::string& text, long long num, long long den) {
    ReadBack r;
    QXmlStreamReader x(QString::fromStdString(text));
    // Reads from the element the reader stands on, so it may be used only before the next
    // readNext().
    const auto at = [&](const char* name) {
        return fcp_frames(x.attributes().value(name).toString(), num, den);
    };
    std::vector<double> map;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement()) continue;
        if (x.name() == u"asset" && x.attributes().value("id") == u"r2")
            r.sound_tracks = x.attributes().value("audioSources").toInt();
        if (x.name() == u"asset-clip" && !x.attributes().hasAttribute("lane")) {
            r.clips.push_back(
                {std::llround(at("offset")), std::llround(at("duration")), at("start")});
            // Each part starts its own time map; otherwise the points of one part would be counted
            // towards the next and its speed never worked out.
            map.clear();
        } else if (x.name() == u"asset-clip") {
            const Clip& parent = r.clips.back();
            // An attached clip's offset is given on its parent's source clock, not on the output.
            // With a parent at output frame 50 that starts at source frame 51, an offset of 60
            // means output frame 59.
            r.music.push_back({parent.rec_in + std::llround(at("offset") - parent.src_in),
                               std::llround(at("duration")), std::llround(at("start"))});
        } else if (x.name() == u"timept") {
            map.push_back(at("value"));
            // Speed is the source distance between the first two points over the part's output
            // frames: from 0 to 126 across 42 frames is 3. This holds only if the two points span
            // exactly the clip's duration.
            if (map.size() == 2)
                r.clips.back().speed =
                    (map[1] - map[0]) / static_cast<double>(r.clips.back().frames);
        } else if (x.name() == u"adjust-volume" && x.attributes().value("amount") == u"-96dB") {
            r.clips.back().muted = true;
        }
    }
    // The loop also ends when the parser meets an error, so broken XML would otherwise pass as a
    // short but valid list.
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return r;
}

// Works in two passes: the first collects clip items with the values found under them, the second
// sorts them into parts, music and sound. The speed and level arrive after the in-point, so an
// item can be judged only once it is complete.
ReadBack read_xmeml(const std::string& text) {
    struct Item {
        bool video = false;
        int track = 0;
        long long start = 0, end = 0, in = 0;
        double speed = 1.0;
        bool silent = false;
        QString file;
    };
    std::vector<Item> items;
    QXmlStreamReader x(QString::fromStdString(text));
    // The names of the open elements, outermost first. Each start element adds one and each end
    // element removes one; every shortcut below has to keep that balance or later paths no longer
    // match.
    QStringList path;
    int track = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isEndElement()) {
            path.removeLast();
            continue;
        }
        if (!x.isStartElement()) continue;
        path << x.name().toString();
        const QString where = path.join('/');
        // One running number across picture and sound tracks, so that no two tracks share it.
        if (where.endsWith("media/video/track") || where.endsWith("media/audio/track")) ++track;
        if (where.endsWith("/track/clipitem")) {
            Item item;
            item.video = where.contains("/video/");
            item.track = track;
            items.push_back(item);
            continue;
        }
        if (items.empty() || !where.contains("/track/clipitem/")) continue;
        Item& it = items.back();
        // The path below the clip item; 9 is the length of "clipitem/". Full tails are compared,
        // so a "start" or "in" nested deeper, for instance inside the file element, is not taken
        // for the clip's own.
        const QString tail = where.mid(where.lastIndexOf("clipitem/") + 9);
        // readElementText() consumes the end element too, so the main loop never sees it and the
        // name has to be taken off the path here.
        const auto number = [&] {
            const QString t = x.readElementText();
            path.removeLast();
            return t;
        };
        if (tail == "start")
            it.start = number().toLongLong();
        else if (tail == "end")
            it.end = number().toLongLong();
        else if (tail == "in")
            it.in = number().toLongLong();
        else if (tail == "file")
            it.file = x.attributes().value("id").toString();
        else if (tail == "filter/effect/parameter/parameterid") {
            // The parameter's id decides what the value after it means, so the id is read first
            // and the reader then runs forward to that value.
            const QString id = number();
            if (id != "speed" && id != "level") continue;
            while (!(x.isStartElement() && x.name() == u"value")) x.readNext();
            // No removal from the path here: the elements passed on the way, and the value itself,
            // were read outside the main loop and never added to it.
            const double v = x.readElementText().toDouble();
            // Speed is written in percent, so 300 becomes 3.
            if (id == "speed") it.speed = v / 100.0;
            if (id == "level" && v == 0.0) it.silent = true;
        }
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    ReadBack r;
    std::vector<int> sound_tracks;
    std::map<int, size_t> nth;  // per sound track, its next part
    for (const Item& it : items) {
        if (it.video) {
            // The in-point counts frames of the sped-up clip; times the speed it becomes source
            // frames, so 42 at 3x is source frame 126.
            r.clips.push_back(
                {it.start, it.end - it.start, static_cast<double>(it.in) * it.speed, it.speed});
        } else if (it.file == "file-2") {
            r.music.push_back({it.start, it.end - it.start, it.in});
        } else {
            if (std::find(sound_tracks.begin(), sound_tracks.end(), it.track) == sound_tracks.end())
                sound_tracks.push_back(it.track);
            const size_t n = nth[it.track]++;
            // Parts are matched by their order within each sound track, and one silent track is
            // enough to mark the part muted. The picture items have to come first in the document
            // for the part to exist by now.
            if (n < r.clips.size() && it.silent) r.clips[n].muted = true;
        }
    }
    r.sound_tracks = static_cast<int>(sound_tracks.size());
    return r;
}

// Expects two digits each for hours, minutes, seconds and frames at fixed places. A ";" before the
// frames marks drop-frame counting, which skips numbers in each minute but the tenth: 2 at 30 fps,
// 4 at 60. "00:01:00;02" at 30 is 1802 - 2 = 1800. Below one minute nothing is taken off.
long long frames_of(const std::string& tc, long long fps) {
    const long long h = std::stoll(tc.substr(0, 2)), m = std::stoll(tc.substr(3, 2)),
                    s = std::stoll(tc.substr(6, 2)), f = std::stoll(tc.substr(9, 2));
    long long n = ((h * 60 + m) * 60 + s) * fps + f;
    if (tc[8] == ';') n -= (fps / 15) * ((h * 60 + m) - (h * 60 + m) / 10);
    return n;
}

// An EDL has no mark for a muted part; it simply lists no sound event for it. Sound events
// therefore belong to the picture event above them, and a part can be judged only when the next
// picture event or the end of the text is reached.
ReadBack read_edl(const std::string& text, double rate) {
    ReadBack r;
    // Timecode counts in whole frames per second, so 29.97 uses 30. The speed line is divided by
    // the true rate instead.
    const long long fps = std::llround(rate);
    std::istringstream lines(text);
    bool heard = false;
    int tracks = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, reel, track, edit, a, b, c, d;
        words >> first;
        if (first == "M2") {
            std::string speed, tc;
            words >> reel >> speed >> tc;
            // The speed line gives source frames per second: 75.0 at 25 fps is 3x. It applies to
            // the event just read.
            r.clips.back().speed = std::stod(speed) / rate;
            EXPECT_EQ(speed.size(), 5u) << line;
            EXPECT_EQ(line.find(speed), 14u) << line;  // the speed's column, as editors write it
            EXPECT_EQ(frames_of(tc, fps), static_cast<long long>(r.clips.back().src_in)) << line;
        } else if (first.size() == 3 && std::isdigit(static_cast<unsigned char>(first[0]))) {
            // The four timecodes are source in, source out, output in and output out. The source
            // out is left unchecked; length comes from the output pair.
            words >> reel >> track >> edit >> a >> b >> c >> d;
            if (track == "V") {
                if (!r.clips.empty()) r.clips.back().muted = !heard;
                heard = false;
                tracks = 0;
                r.clips.push_back({frames_of(c, fps), frames_of(d, fps) - frames_of(c, fps),
                                   static_cast<double>(frames_of(a, fps))});
            } else {
                heard = true;
                r.sound_tracks = std::max(r.sound_tracks, ++tracks);
            }
        }
        // The lines of the format are ASCII; comment lines carry the real names.
        if (line.rfind("* ", 0) == 0) continue;
        for (const char ch : line) EXPECT_TRUE(static_cast<unsigned char>(ch) < 0x80) << line;
    }
    // The last part has no following picture event to settle it.
    if (!r.clips.empty()) r.clips.back().muted = !heard;
    return r;
}

// The playlist last opened decides what an entry means: a part in "main", a stretch of music in
// "music_bed", and elsewhere only an advance of the position.
ReadBack read_mlt(const std::string& text) {
    ReadBack r;
    QXmlStreamReader x(QString::fromStdString(text));
    QString playlist;
    long long at = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement()) continue;
        if (x.name() == u"playlist") {
            playlist = x.attributes().value("id").toString();
            at = 0;
            if (playlist.startsWith("audio_")) ++r.sound_tracks;
        } else if (x.name() == u"blank") {
            at += x.attributes().value("length").toLongLong();
        } else if (x.name() == u"entry") {
            const long long in = x.attributes().value("in").toLongLong();
            // "out" names the last frame shown, so an entry from 0 to 24 holds 25 frames.
            const long long frames = x.attributes().value("out").toLongLong() - in + 1;
            if (playlist == "main") {
                // The speed is read from the producer's id after its first 8 characters, with "_"
                // standing for the decimal point: "3_0" is 3. An id without a number there would
                // read as speed 0, so plain parts need theirs too.
                QString id = x.attributes().value("producer").toString().mid(8);
                const double k = id.replace('_', '.').toDouble();
                r.clips.push_back({at, frames, static_cast<double>(in) * k, k});
            } else if (playlist == "music_bed") {
                r.music.push_back({at, frames, in});
            }
            at += frames;
        } else if (x.name() == u"property" && playlist == "main" &&
                   x.attributes().value("name") == u"gain") {
            if (x.readElementText().toDouble() == 0.0) r.clips.back().muted = true;
        } else if (x.name() == u"property" && x.attributes().value("name") == u"warp_pitch") {
            EXPECT_EQ(x.readElementText(), "0");
        }
    }
    // The main playlist carries picture and sound together, so it adds one track to those in
    // playlists of their own.
    if (r.sound_tracks > 0 || text.find("<playlist id=\"main\"") != std::string::npos)
        ++r.sound_tracks;
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return r;
}

struct RateCase {
    // The text goes to the recording's maker as it stands; the fraction beside it is what the
    // frame arithmetic uses.
    const char* rate;
    long long num, den;
};

}  // namespace

TEST(EditExportFrames, every_format_lists_the_builds_segment_plan_frame_for_frame) {
    ScratchDir dir;
    const std::string music = dir.file("bed.wav");
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=f=300:r=48000:d=0.7", music});
    for (const RateCase rc :
         {RateCase{"25", 25, 1}, RateCase{"30000/1001", 30000, 1001}, RateCase{"60", 60, 1}}) {
        // 12 s: at 25 fps exactly 300 frames, the last of them 299.
        std::string name = std::string("zwei Spuren für ") + rc.rate + ".mkv";
        // The slash in "30000/1001" would otherwise name a folder that does not exist.
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string video = dir.file(name);
        brelvik::testing::make_tone_tracks_recording(video, rc.rate);
        for (const bool with_music : {false, true}) {
            for (const bool keep : {false, true}) {
                SCOPED_TRACE(std::string(rc.rate) + (with_music ? " music" : "") +
                             (keep ? " kept tracks" : ""));
                render::RenderParams p = brelvik::testing::default_render_params();
                p.input_path = video;
                p.speeds.speed_h = 1.0;
                p.speeds.speed_m = 3.0;
                p.speeds.speed_l = 6.0;
                p.speeds.behavior_m = p.speeds.behavior_l = brelvik::scoring::behavior_of("Speed");
                p.audio_m_mode = brelvik::scoring::audio_mode_of("Speed");
                p.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
                p.music_path = with_music ? music : "";
                p.keep_tracks = keep;
                // The build's plan of every segment.
                const render::BuildFacts f =
                    render::settle_facts(kTimeline, p, dir.path().string());
                // Compared crosswise in whole numbers, so equal rates match even when one fraction
                // is not reduced: 50/2 and 25/1 both give 50.
                ASSERT_EQ(f.rate_num * rc.den, rc.num * f.rate_den);
                std::vector<render::SegmentPlan> plans;
                double cursor = 0.0;
                // The order matters: each plan takes the music cursor the one before it left, so
                // the parts cannot be planned on their own.
                for (size_t i = 0; i < kTimeline.size(); ++i) {
                    plans.push_back(
                        render::plan_segment(kTimeline[i], static_cast<int>(i + 1), p, f, cursor));
                    cursor = plans.back().next_music_cursor;
                }
                const double rate = static_cast<double>(rc.num) / static_cast<double>(rc.den);
                const long long last = std::llround(12.0 * rate);
                // The exports' plan is made from the same timeline and settings as the segment
                // plans above, but through its own entry point; the checks below compare the two
                // results.
                const interchange::EditPlanResult made = interchange::probe_edit_plan(kTimeline, p);
                ASSERT_FALSE(made.failure) << i18n::tr(made.failure);
                const interchange::EditPlan& e = made.plan;
                const long long music_frames = std::llround(0.7 * rate);
                const std::pair<const char*, ReadBack> formats[] = {
                    {"otio", read_otio(interchange::otio_text(e))},
                    {"fcpxml", read_fcpxml(interchange::fcpxml_text(e), rc.num, rc.den)},
                    {"xmeml", read_xmeml(interchange::xmeml_text(e))},
                    {"edl", read_edl(interchange::edl_text(e), rate)},
                    {"mlt", read_mlt(interchange::mlt_text(e))}};
                for (const auto& [format, got] : formats) {
                    SCOPED_TRACE(format);
                    ASSERT_EQ(got.clips.size(), plans.size());
                    EXPECT_EQ(got.sound_tracks, keep ? 2 : 1);
                    // rec is the sum of the planned lengths so far, so each part must begin
                    // exactly where the one before it ended. music_at runs on across the parts, so
                    // a music piece is counted once.
                    long long rec = 0, music_at = 0;
                    double music_cursor = 0.0;
                    for (size_t i = 0; i < plans.size(); ++i) {
                        const render::SegmentPlan& plan = plans[i];
                        const Clip& c = got.clips[i];
                        SCOPED_TRACE("part " + std::to_string(i + 1));
                        EXPECT_EQ(c.rec_in, rec);
                        EXPECT_EQ(c.frames, plan.frames);
                        // The EDL writes reel frames per second with one decimal.
                        const bool edl = std::string(format) == "edl";
                        // One decimal leaves an error of up to 0.05 frames per second, which is
                        // 0.002 in speed at 25 fps.
                        EXPECT_NEAR(c.speed, plan.factor, edl ? 0.05 / rate : 1e-6);
                        // Formats that count a sped-up clip's in-point in its own frames can
                        // start it only on a whole one of them.
                        const bool warped =
                            std::string(format) == "xmeml" || std::string(format) == "mlt";
                        // Whole frames of a warped clip lie one factor apart in the source, so the
                        // nearest is at most half a factor away. At 3x, source frame 127 is
                        // reached as 42 x 3 = 126, within the 1.5 allowed.
                        EXPECT_NEAR(c.src_in, static_cast<double>(plan.first_frame),
                                    warped ? plan.factor / 2.0 : 1e-3);
                        // Output lengths are whole frames, so a sped-up part may reach up to one
                        // output frame's worth of source past the end: at 25 fps and 6x, up to 306
                        // for 300 frames.
                        EXPECT_LE(c.src_in + static_cast<double>(c.frames) * c.speed,
                                  static_cast<double>(last) + plan.factor);
                        EXPECT_EQ(c.muted, plan.audio_mode == brelvik::render::PartAudio::Mute);
                        if (plan.uses_music() && !edl) {  // an EDL names the one source only
                            // The stretches under the part start where the build's music
                            // cursor stands and fill it.
                            long long filled = 0;
                            bool first = true;
                            for (; music_at < static_cast<long long>(got.music.size()) &&
                                   got.music[static_cast<size_t>(music_at)].rec_in <
                                       rec + plan.frames;
                                 ++music_at) {
                                const MusicPiece& m = got.music[static_cast<size_t>(music_at)];
                                if (first) {
                                    EXPECT_EQ(m.rec_in, rec);
                                    // The cursor is in seconds and the bed lasts only 0.7 s, so
                                    // the frame is taken modulo the bed's length: 21 frames at
                                    // 30000/1001, 42 at 60.
                                    EXPECT_EQ(m.music_in,
                                              std::llround(music_cursor * rate) % music_frames);
                                }
                                first = false;
                                filled += m.frames;
                            }
                            // Also fails when no piece was found, since the sum then stays 0.
                            EXPECT_EQ(filled, plan.frames);
                            music_cursor = plan.next_music_cursor;
                        }
                        rec += plan.frames;
                    }
                    if (!with_music) {
                        EXPECT_TRUE(got.music.empty());
                    }
                }
            }
        }
    }
}

// A sped-up last part shows frames within the recording in the build; no export may ask an
// editor for a frame past the recording's end, in source frames or in a warped source's.
TEST(EditExportFrames, a_sped_up_last_part_needs_no_frame_past_the_end) {
    ScratchDir dir;
    const std::string video = dir.file("short.mp4");
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=160x90:d=6:r=25", "-c:v",
                                   "libx264", "-preset", "ultrafast", video});
    // The last second (25 frames) at 10x: 3 output frames, which an editor would play as 30.
    const Timeline timeline = {{0, 5, C::H, true}, {5, 6, C::L, false}};
    render::RenderParams p = brelvik::testing::default_render_params();
    p.input_path = video;
    p.speeds.speed_l = 10.0;
    p.speeds.behavior_l = brelvik::scoring::behavior_of("Speed");
    const interchange::EditPlanResult made = interchange::probe_edit_plan(timeline, p);
    ASSERT_FALSE(made.failure) << i18n::tr(made.failure);
    const interchange::EditPlan& e = made.plan;
    ASSERT_EQ(e.source_frames, 150);
    ASSERT_EQ(e.clips.size(), 2u);
    EXPECT_EQ(e.clips[1].frames, 3);
    EXPECT_EQ(e.clips[1].src_in, 125);
    const std::pair<const char*, ReadBack> formats[] = {
        {"otio", read_otio(interchange::otio_text(e))},
        {"fcpxml", read_fcpxml(interchange::fcpxml_text(e), 25, 1)},
        {"xmeml", read_xmeml(interchange::xmeml_text(e))},
        {"edl", read_edl(interchange::edl_text(e), 25.0)},
        {"mlt", read_mlt(interchange::mlt_text(e))}};
    for (const auto& [format, got] : formats) {
        SCOPED_TRACE(format);
        ASSERT_EQ(got.clips.size(), 2u);
        const Clip& last = got.clips[1];
        // The EDL's speed has one decimal of frames per second.
        const double slack = std::string(format) == "edl" ? 0.05 / 25.0 * 3.0 : 1e-6;
        // From frame 125, 3 output frames at the full 10x would reach 155. Staying within 150
        // means about 25 / 3 = 8.33x. The EDL's slack is its rounding error over those 3 frames,
        // 0.006.
        EXPECT_LE(last.src_in + static_cast<double>(last.frames) * last.speed, 150.0 + slack);
        EXPECT_EQ(last.frames, 3);
        // It still opens on the part's first frame (a warped source's frames lie k apart).
        EXPECT_NEAR(last.src_in, 125.0, last.speed);
        // Keeps the limit above from being met by slowing the part too far: at 8x, 3 frames cover
        // 24 of the 25.
        EXPECT_GT(last.speed, 8.0);
    }
}
