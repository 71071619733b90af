/*
 * Turns a timeline into an editable cut and writes it as a project file for video editors.
 * probe_edit_plan asks the media tools for the facts, edit_plan lays the kept segments end to end
 * in whole frames, and edit_text hands the plan to the writer of one format. The writers work from
 * the EditPlan alone, so all formats share the same frame numbers. Positions are frames at the
 * plan's rate, for the music too, which is why a known, positive rate is needed before a plan is
 * made. Clips and music stretches are stored in record order, and writers that fill gaps or number
 * items rely on that.
 */
#include "edit_export.h"

#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>

#include "common/numfmt.h"
#include "common/paths.h"
#include "common/text.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "render/export.h"

namespace brelvik::core {
namespace {

using json = nlohmann::ordered_json;

// Makes the path independent of the working folder, since the exported file may be opened from
// anywhere. The clean-up of "." and ".." is purely textual and follows no links. On an error the
// path comes back as it was given.
std::string absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(paths::fs_path(path), ec);
    return ec ? path : paths::utf8(p.lexically_normal());
}

std::string file_url(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

std::string file_name(const std::string& path) {
    return paths::utf8(paths::fs_path(path).filename());
}

// Builds names such as "talk.mp4 003 S" for the third kept clip when it is speech; other clips end
// in their class letter. The number counts kept clips, not segments of the timeline.
std::string clip_name(const EditPlan& e, size_t i) {
    const EditClip& c = e.clips[i];
    return file_name(e.source) + " " + fmt::zero_padded(static_cast<long long>(i + 1), 3) + " " +
           (c.speech ? "S" : std::string(1, class_letter(c.cls)));
}

// The stretch of the looped music under the record frames [rec, rec + frames), from the music
// cursor (seconds into the looped music), split where it runs over the end of the file.
void add_music(EditPlan& e, long long rec, long long frames, double cursor) {
    // A music length of 0 frames means there is nothing to lay, and it would be a zero divisor on
    // the next line.
    if (e.music_frames <= 0) return;
    // The cursor runs on through the loops, so it is wrapped into the file: with 250 frames of
    // music at 25 frames per second, a cursor of 12 s is frame 300, which is frame 50 of the
    // second round.
    long long in = std::llround(cursor * e.rate()) % e.music_frames;
    long long left = frames;
    bool first = true;
    // Each turn takes what is left of the file or of the stretch, whichever is shorter. Starting
    // at frame 50 of 250, a need of 450 frames gives 200 frames from 50 and then 250 from 0. The
    // start is always below the music's length, so each piece has at least one frame and the loop
    // ends.
    while (left > 0) {
        const long long n = std::min(left, e.music_frames - in);
        // The two flags mark the outer ends of the whole stretch. Pieces joined at the loop point
        // get no fade there, so the music runs through.
        e.music_clips.push_back({rec, n, in, first, n == left});
        rec += n;
        left -= n;
        in = 0;
        first = false;
    }
}

}  // namespace

// Takes the frame numbers of each segment from render::plan_segment and packs the kept ones
// without gaps. Two positions run through the loop: rec, in frames of the finished cut, and
// cursor, in seconds of the looped music.
EditPlan edit_plan(const Timeline& timeline, const render::RenderParams& p,
                   const render::BuildFacts& f, const SourceFacts& source) {
    EditPlan e;
    e.source = absolute(p.input_path);
    e.name = paths::utf8(paths::fs_path(e.source).stem()) + "_smart";
    e.rate_num = f.rate_num;
    e.rate_den = f.rate_den;
    e.width = source.width;
    e.height = source.height;
    e.source_frames =
        f.source_frames > 0 ? f.source_frames : std::llround(source.duration * e.rate());
    // With sound there is at least one track in the plan: when the facts name no kept tracks, the
    // source's first one is used.
    e.has_audio = f.src_has_audio;
    if (e.has_audio) {
        e.tracks = f.kept_tracks;
        if (e.tracks.empty()) e.tracks = {source.first_track};
    }
    // Without music these fields keep their defaults, and the writers take an empty path as "no
    // music".
    if (f.use_music) {
        e.music = absolute(p.music_path);
        e.music_frames = std::llround(source.music_duration * e.rate());
        // A negative fade counts as none.
        e.fade_in = std::max(0.0, p.music_fade_in);
        e.fade_out = std::max(0.0, p.music_fade_out);
        e.volume = p.music_volume;
    }
    double cursor = 0.0;
    long long rec = 0;
    for (size_t i = 0; i < timeline.size(); ++i) {
        const Segment& seg = timeline[i];
        // The planner gets the segment's place in the whole timeline, counted from 1, so this
        // number differs from the one in the clip name once a segment has been skipped.
        const render::SegmentPlan plan =
            render::plan_segment(seg, static_cast<int>(i + 1), p, f, cursor);
        // A skipped segment takes no room in the cut and leaves the music cursor where it was, so
        // the music does not jump across it.
        if (plan.skipped) continue;
        EditClip c;
        c.cls = seg.cls;
        c.speech = seg.speech;
        c.src_in = plan.first_frame;
        // Source length and record length are kept apart: at a factor of 4, 100 frames of the cut
        // play about 400 frames of the source.
        c.src_frames = plan.source_count;
        c.factor = plan.factor;
        c.rec_in = rec;
        c.frames = plan.frames;
        c.muted = plan.audio_mode == "Mute";
        e.clips.push_back(c);
        // Has to come before the cursor and rec move on, because the stretch begins where the
        // music and the cut stood at the start of this segment.
        if (plan.uses_music) add_music(e, rec, plan.frames, cursor);
        cursor = plan.next_music_cursor;
        rec += plan.frames;
    }
    e.total_frames = rec;
    return e;
}

// Collects what edit_plan needs from the files themselves. A failed duration probe becomes 0 and
// does not stop the export; an unknown frame rate does.
EditPlanResult probe_edit_plan(const Timeline& timeline, const render::RenderParams& p) {
    EditPlanResult r;
    const render::BuildFacts f = render::settle_facts(timeline, p, "");
    // Every position in the plan is a frame count, so without a rate there is nothing to export.
    if (f.rate_num <= 0 || f.rate_den <= 0) {
        r.error = "the frame rate of " + p.input_path + " is unknown";
        return r;
    }
    SourceFacts source;
    const media::PictureSize size = media::probe_picture_size(p.input_path);
    source.width = size.width;
    source.height = size.height;
    source.duration = media::ffprobe_duration(p.input_path).value_or(0.0);
    // Probed only in the case where edit_plan falls back to the first track; otherwise the kept
    // tracks are already known.
    if (f.src_has_audio && f.kept_tracks.empty()) {
        const std::vector<media::AudioTrack> tracks = media::probe_audio_tracks(p.input_path);
        if (!tracks.empty()) source.first_track = tracks.front();
    }
    // If this probe fails, the length is 0 and add_music lays no stretches.
    if (f.use_music) source.music_duration = media::ffprobe_duration(p.music_path).value_or(0.0);
    r.plan = edit_plan(timeline, p, f, source);
    return r;
}

// Returns an empty string on success and a message otherwise. The format is settled first, so an
// unknown extension touches nothing on disk.
std::string write_edit_file(const EditPlan& plan, const std::string& path) {
    const std::optional<EditFormat> format = edit_format_for(path);
    if (!format) return "unknown export format: " + path;
    const std::string text = edit_text(plan, *format);
    // The writing function also reports success as an empty string.
    if (const std::string why = media::write_whole_file(path, text); !why.empty())
        return "cannot write " + path + ": " + why;
    return {};
}

// Upper and lower case do not matter: "Cut.EDL" is an EDL. Plain ".xml" stands for the Final Cut
// Pro 7 format, while the newer one has its own extension.
std::optional<EditFormat> edit_format_for(const std::string& path) {
    const std::string ext = text::to_lower(paths::utf8(paths::fs_path(path).extension()));
    if (ext == ".otio") return EditFormat::Otio;
    if (ext == ".fcpxml") return EditFormat::Fcpxml;
    if (ext == ".xml") return EditFormat::Xmeml;
    if (ext == ".edl") return EditFormat::Edl;
    if (ext == ".mlt") return EditFormat::Mlt;
    return std::nullopt;
}

// The switch has no default, so a compiler can warn when a format is added without a writer. Mlt
// leaves the switch so that the function ends in a return on every path.
std::string edit_text(const EditPlan& plan, EditFormat format) {
    switch (format) {
        case EditFormat::Otio:
            return otio_text(plan);
        case EditFormat::Fcpxml:
            return fcpxml_text(plan);
        case EditFormat::Xmeml:
            return xmeml_text(plan);
        case EditFormat::Edl:
            return edl_text(plan);
        case EditFormat::Mlt:
            break;
    }
    return mlt_text(plan);
}

// Gives the time code of a frame counted from 0. Hours are not wrapped at 24, and a semicolon
// before the frames marks drop-frame.
std::string timecode(long long frame, long long rate_num, long long rate_den) {
    // The whole number of frames that a time code second counts: 30 at 30000/1001. It is kept at 1
    // or more because it is a divisor below.
    const long long fps =
        std::max(1LL, std::llround(static_cast<double>(rate_num) / static_cast<double>(rate_den)));
    // Drop-frame is used for 29.97 and 59.94 only; 23.976 also has the denominator 1001 but counts
    // without drops.
    const bool drop = rate_den == 1001 && (fps == 30 || fps == 60);
    if (drop) {
        // Drop-frame: the first frame numbers of every minute but each tenth are skipped.
        const long long dropped = fps / 15;  // 2 at 29.97, 4 at 59.94
        // At 29.97 this gives 18000 - 18 = 17982 real frames in ten minutes, and 1798 in a minute
        // that drops two numbers.
        const long long per_10min = fps * 600 - dropped * 9;
        const long long per_min = fps * 60 - dropped;
        const long long tens = frame / per_10min;
        const long long rest = frame % per_10min;
        // Adds the skipped numbers, so that the plain division below gives the right digits. At
        // 29.97, frame 1799 stays 1799 and reads 00:00:59;29, while frame 1800 becomes 1802 and
        // reads 00:01:00;02. Two is taken off the rest first because the first minute of each ten
        // is full, with 1800 frames. Frame 17982 gains 18 and reads 00:10:00;00.
        frame += dropped * 9 * tens + (rest > dropped ? dropped * ((rest - dropped) / per_min) : 0);
    }
    const std::string ff = fmt::zero_padded(frame % fps, 2);
    const long long seconds = frame / fps;
    return fmt::zero_padded(seconds / 3600, 2) + ":" + fmt::zero_padded((seconds / 60) % 60, 2) +
           ":" + fmt::zero_padded(seconds % 60, 2) + (drop ? ";" : ":") + ff;
}

// ---- OpenTimelineIO ----

namespace {

json rational(double value, double rate) {
    return {{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", rate}, {"value", value}};
}

// Takes a start and a length, not a start and an end.
json range(long long start, long long duration, double rate) {
    return {{"OTIO_SCHEMA", "TimeRange.1"},
            {"duration", rational(static_cast<double>(duration), rate)},
            {"start_time", rational(static_cast<double>(start), rate)}};
}

// The name of the cut's sound track n (from 1): its title in the source, else "Audio n".
std::string track_name(const EditPlan& e, size_t n) {
    // A number beyond the plan's tracks counts as a track without a title. The conditional yields
    // a temporary, whose life the reference extends to the end of the function.
    const std::string& title = n <= e.tracks.size() ? e.tracks[n - 1].title : std::string();
    return title.empty() ? "Audio " + std::to_string(n) : title;
}

// Shared by picture, sound and music clips. The start is a position in the source, while the
// length is counted on the track; only the time warp ties the two together.
json otio_clip(const std::string& name, const std::string& path, long long available, long long in,
               long long frames, double factor, bool enabled, double rate,
               json metadata = json::object()) {
    json effects = json::array();
    // A part at normal speed carries no effect at all.
    if (factor != 1.0) {
        effects.push_back({{"OTIO_SCHEMA", "LinearTimeWarp.1"},
                           {"metadata", json::object()},
                           {"name", ""},
                           {"effect_name", "LinearTimeWarp"},
                           {"time_scalar", factor}});
    }
    // The available range is the whole file, not just the used part, so a clip can be lengthened
    // in the editor.
    json reference = {{"OTIO_SCHEMA", "ExternalReference.1"},
                      {"metadata", json::object()},
                      {"name", file_name(path)},
                      {"available_range", range(0, available, rate)},
                      {"available_image_bounds", nullptr},
                      {"target_url", file_url(path)}};
    // The clip finds its media by key, so the active key must be the name used in
    // media_references.
    return {{"OTIO_SCHEMA", "Clip.2"},
            {"metadata", std::move(metadata)},
            {"name", name},
            {"source_range", range(in, frames, rate)},
            {"effects", std::move(effects)},
            {"markers", json::array()},
            {"enabled", enabled},
            {"media_references", {{"DEFAULT_MEDIA", std::move(reference)}}},
            {"active_media_reference_key", "DEFAULT_MEDIA"}};
}

// The null source range means that the track is used whole, with its children one after the other.
json otio_track(const std::string& name, const char* kind, json children) {
    return {
        {"OTIO_SCHEMA", "Track.1"}, {"metadata", json::object()},      {"name", name},
        {"source_range", nullptr},  {"effects", json::array()},        {"markers", json::array()},
        {"enabled", true},          {"children", std::move(children)}, {"kind", kind}};
}

json otio_gap(long long frames, double rate) {
    return {{"OTIO_SCHEMA", "Gap.1"},
            {"metadata", json::object()},
            {"name", ""},
            {"source_range", range(0, frames, rate)},
            {"effects", json::array()},
            {"markers", json::array()},
            {"enabled", true}};
}

// Children of a track follow each other without positions of their own, so silent spots need
// explicit gaps. If one stretch ends at frame 100 and the next starts at 250, a gap of 150 frames
// goes between them; without it the music would slide forward.
json otio_music(const EditPlan& e) {
    json children = json::array();
    long long at = 0;
    for (const MusicClip& m : e.music_clips) {
        if (m.rec_in > at) children.push_back(otio_gap(m.rec_in - at, e.rate()));
        // Volume and fades are written as metadata under the program's own key, not as effects. A
        // piece inside a looped stretch gets a fade of 0 at the ends it shares with its
        // neighbours.
        json meta = {{"brelvik",
                      {{"volume", e.volume},
                       {"fade_in", m.fade_in ? e.fade_in : 0.0},
                       {"fade_out", m.fade_out ? e.fade_out : 0.0}}}};
        children.push_back(otio_clip(file_name(e.music), e.music, e.music_frames, m.music_in,
                                     m.frames, 1.0, true, e.rate(), std::move(meta)));
        at = m.rec_in + m.frames;
    }
    return otio_track("Music", "Audio", std::move(children));
}

}  // namespace

// Writes one picture track, one sound track per kept track and, if there is music, a music track
// last. Each picture and sound track holds one clip per kept part with the same length, which
// keeps them aligned without gaps.
std::string otio_text(const EditPlan& e) {
    json video = json::array();
    std::vector<json> audio(e.tracks.size(), json::array());
    for (size_t i = 0; i < e.clips.size(); ++i) {
        const EditClip& c = e.clips[i];
        // A clip's range is its length on the track; the time warp says how fast it plays
        // through the source from its start.
        video.push_back(otio_clip(clip_name(e, i), e.source, e.source_frames, c.src_in, c.frames,
                                  c.factor, true, e.rate()));
        // A muted part's sound is switched off. Each sound track names the source's track it
        // plays (numbered from 1 in the file's order of sound streams).
        for (size_t t = 0; t < e.tracks.size(); ++t) {
            // A muted clip stays in its track, because taking it out would pull all later sound
            // forward against the picture.
            audio[t].push_back(otio_clip(clip_name(e, i), e.source, e.source_frames, c.src_in,
                                         c.frames, c.factor, !c.muted, e.rate(),
                                         {{"brelvik", {{"audio_track", e.tracks[t].number}}}}));
        }
    }
    // json::array is spelled out so that a single track stays a list of one; bare braces around
    // one object can be read as a copy of it.
    json tracks = json::array({otio_track("Video 1", "Video", std::move(video))});
    for (size_t t = 0; t < e.tracks.size(); ++t)
        tracks.push_back(otio_track(track_name(e, t + 1), "Audio", std::move(audio[t])));
    if (!e.music.empty()) tracks.push_back(otio_music(e));
    const json doc = {{"OTIO_SCHEMA", "Timeline.1"},
                      {"metadata", json::object()},
                      {"name", e.name},
                      {"global_start_time", rational(0.0, e.rate())},
                      {"tracks",
                       {{"OTIO_SCHEMA", "Stack.1"},
                        {"metadata", json::object()},
                        {"name", "tracks"},
                        {"source_range", nullptr},
                        {"effects", json::array()},
                        {"markers", json::array()},
                        {"enabled", true},
                        {"children", std::move(tracks)}}}};
    return doc.dump(4) + "\n";
}

}  // namespace brelvik::core

// ---- CMX 3600 EDL ----

namespace brelvik::core {
namespace {

// CMX 3600 is plain ASCII: accented letters lose their accents, anything else outside ASCII
// becomes "_".
std::string ascii(const std::string& text) {
    // The decomposed form splits an accented letter into the letter and a combining mark, and the
    // loop drops the mark: "Café" becomes "Cafe".
    const QString decomposed =
        QString::fromStdString(text).normalized(QString::NormalizationForm_D);
    std::string out;
    for (const QChar ch : decomposed) {
        if (ch.category() == QChar::Mark_NonSpacing) continue;
        const char16_t u = ch.unicode();
        // Control characters turn into "_" as well, so a line break in a name cannot split a line
        // of the list.
        out += u >= 0x20 && u < 0x7f ? static_cast<char>(u) : '_';
    }
    return out;
}

// One event: the source from src_in for as many frames as it fills on the record side. A
// changed speed adds an M2 line in the columns editors write: the reel, the speed in reel frames
// per second ("048.0"), and the source's entry time code.
void edl_event(std::string& out, int& number, const EditPlan& e, const EditClip& c,
               const std::string& track) {
    // Appends one event with its comment line. The event number is taken by reference and raised
    // here, so picture and sound events share one count.
    const auto tc = [&](long long f) { return timecode(f, e.rate_num, e.rate_den); };
    // Padded to eight characters, because the event line and the M2 line both rely on the width of
    // the reel column.
    const std::string reel = "AX      ";
    // The track name is filled up to six columns, so "V" gets five spaces and "A2" four. End times
    // are exclusive: a clip's record end is the next clip's record start.
    out += fmt::zero_padded(number++, 3) + "  " + reel + " " + track +
           std::string(track.size() < 6 ? 6 - track.size() : 1, ' ') + "C        " + tc(c.src_in) +
           " " + tc(c.src_in + c.frames) + " " + tc(c.rec_in) + " " + tc(c.rec_in + c.frames) +
           "\n";
    if (c.factor != 1.0) {
        // The speed is the rate times the factor, padded to five characters: 29.97 at factor 2
        // gives "59.9", written as "059.9".
        std::string speed = fmt::fixed(e.rate() * c.factor, 1);
        speed = std::string(speed.size() < 5 ? 5 - speed.size() : 0, '0') + speed;
        out += "M2   " + reel + " " + speed + std::string(16, ' ') + tc(c.src_in) + "\n";
    }
    // Every event uses the same reel name, so this line is what names the source file.
    out += "* FROM CLIP NAME: " + ascii(file_name(e.source)) + "\n\n";
}

}  // namespace

// Writes a picture event and then the sound events for each kept part. The music is not part of
// this format's output.
std::string edl_text(const EditPlan& e) {
    // The same test as in timecode(), so the mode named in the header agrees with the time codes
    // below it.
    const bool drop =
        e.rate_den == 1001 && (std::llround(e.rate()) == 30 || std::llround(e.rate()) == 60);
    std::string out =
        "TITLE: " + ascii(e.name) + "\nFCM: " + (drop ? "DROP FRAME" : "NON-DROP FRAME") + "\n\n";
    int number = 1;
    for (const EditClip& c : e.clips) {
        edl_event(out, number, e, c, "V");
        // A muted part has no sound event: the sound is silent there. The format names four
        // sound channels (A, A2, A3, A4); kept tracks beyond them are left out.
        for (size_t t = 0; t < std::min<size_t>(e.tracks.size(), 4) && !c.muted; ++t)
            edl_event(out, number, e, c, t == 0 ? "A" : "A" + std::to_string(t + 1));
    }
    return out;
}

}  // namespace brelvik::core

// ---- Final Cut Pro XML 1.9 ----

namespace brelvik::core {
namespace {

// Frames as a rational time in seconds: "1001/30000s" per frame at 29.97.
QString fcp_time(const EditPlan& e, long long frames) {
    // Keeps frames exact as a fraction instead of a rounded decimal: 100 frames at 30000/1001 are
    // "100100/30000s". Zero has its own short form.
    if (frames == 0) return "0s";
    return QString::number(frames * e.rate_den) + "/" + QString::number(e.rate_num) + "s";
}

// A time of fractional frames, exact to a thousandth of a frame, as a reduced fraction.
QString fcp_time_exact(const EditPlan& e, double frames) {
    // Needed for speed maps, whose end points may fall between frames. Frame 100.5 at 25 frames
    // per second gives 100500/25000, which is reduced to "201/50s".
    const long long thousandths = std::llround(frames * 1000.0);
    if (thousandths == 0) return "0s";
    long long num = thousandths * e.rate_den, den = e.rate_num * 1000;
    const long long g = std::gcd(num, den);
    return QString::number(num / g) + "/" + QString::number(den / g) + "s";
}

QString db(double gain) {
    // Zero has no logarithm, so silence is written as a very low level. A gain of 0.5 gives
    // "-6.02dB".
    if (gain <= 0.0) return "-96dB";
    return QString::fromStdString(fmt::fixed(20.0 * std::log10(gain), 2)) + "dB";
}

// Describes a media file under an id that the clips refer to. The writer accepts attributes only
// right after an element is opened, so all of them come before the child element.
void fcp_asset(QXmlStreamWriter& w, const char* id, const std::string& path, const EditPlan& e,
               long long frames, bool video, bool audio,
               const std::vector<media::AudioTrack>& sources = {}) {
    w.writeStartElement("asset");
    w.writeAttribute("id", id);
    w.writeAttribute("name", QString::fromStdString(file_name(path)));
    w.writeAttribute("start", "0s");
    w.writeAttribute("duration", fcp_time(e, frames));
    w.writeAttribute("hasVideo", video ? "1" : "0");
    if (video) w.writeAttribute("format", "r1");
    w.writeAttribute("hasAudio", audio ? "1" : "0");
    if (audio) {
        // Every sound track the cut carries is a source of the asset, and its clips play them
        // all.
        int channels = 0;
        // A track with an unknown channel count is taken as stereo: counts of 6 and 0 add up to 8.
        // The music is passed without tracks and so comes out as one source with two channels.
        for (const media::AudioTrack& t : sources) channels += t.channels > 0 ? t.channels : 2;
        w.writeAttribute("audioSources", QString::number(std::max<size_t>(1, sources.size())));
        w.writeAttribute("audioChannels", QString::number(channels > 0 ? channels : 2));
        w.writeAttribute("audioRate", "48000");
    }
    // An empty element needs no end call. The two attributes after it belong to it, and the end
    // call below closes the asset.
    w.writeEmptyElement("media-rep");
    w.writeAttribute("kind", "original-media");
    w.writeAttribute("src", QString::fromStdString(file_url(path)));
    w.writeEndElement();
}

// The music stretches that start under a kept clip, connected below it.
void fcp_music(QXmlStreamWriter& w, const EditPlan& e, const EditClip& c) {
    // add_music cuts its stretches within one kept part, so a stretch that starts under this clip
    // also ends under it.
    for (const MusicClip& m : e.music_clips) {
        // The range is half open, so a stretch that starts at frame 100 goes to the clip beginning
        // there and not to the one ending there. Each stretch is thus written once.
        if (m.rec_in < c.rec_in || m.rec_in >= c.rec_in + c.frames) continue;
        w.writeStartElement("asset-clip");
        w.writeAttribute("ref", "r3");
        w.writeAttribute("lane", "-1");
        // In the parent's own time, which starts at its source frame.
        w.writeAttribute("offset", fcp_time(e, c.src_in + m.rec_in - c.rec_in));
        w.writeAttribute("name", QString::fromStdString(file_name(e.music)));
        w.writeAttribute("start", fcp_time(e, m.music_in));
        w.writeAttribute("duration", fcp_time(e, m.frames));
        w.writeStartElement("adjust-volume");
        w.writeAttribute("amount", db(e.volume));
        // The parameter element is opened only when there is a fade to put in it. A fade needs
        // both the mark on this stretch and a length above zero.
        if ((m.fade_in && e.fade_in > 0) || (m.fade_out && e.fade_out > 0)) {
            w.writeStartElement("param");
            w.writeAttribute("name", "amount");
            const auto fade = [&](const char* tag, double seconds) {
                w.writeEmptyElement(tag);
                w.writeAttribute("type", "linear");
                w.writeAttribute("duration", fcp_time(e, std::llround(seconds * e.rate())));
            };
            if (m.fade_in && e.fade_in > 0) fade("fadeIn", e.fade_in);
            if (m.fade_out && e.fade_out > 0) fade("fadeOut", e.fade_out);
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
    }
}

// Writes one kept part with its children in the order time map, volume, connected music, since the
// format's DTD fixes the order of children.
void fcp_clip(QXmlStreamWriter& w, const EditPlan& e, size_t i) {
    const EditClip& c = e.clips[i];
    w.writeStartElement("asset-clip");
    w.writeAttribute("ref", "r2");
    w.writeAttribute("offset", fcp_time(e, c.rec_in));
    w.writeAttribute("name", QString::fromStdString(clip_name(e, i)));
    w.writeAttribute("start", fcp_time(e, c.src_in));
    w.writeAttribute("duration", fcp_time(e, c.frames));
    w.writeAttribute("format", "r1");
    if (c.factor != 1.0) {
        // The clip's own time runs from its source frame; the map stretches it over the source
        // at exactly the part's speed.
        w.writeStartElement("timeMap");
        // Two points describe the straight line. From source frame 300, 50 frames at factor 2 map
        // 300 to 300 and 350 to 400. The end comes from the exact factor and not from the whole
        // source frame count, so the speed is not rounded.
        const double from = static_cast<double>(c.src_in);
        for (const auto& [time, value] :
             {std::pair{from, from}, std::pair{from + static_cast<double>(c.frames),
                                               from + static_cast<double>(c.frames) * c.factor}}) {
            w.writeEmptyElement("timept");
            w.writeAttribute("time", fcp_time_exact(e, time));
            w.writeAttribute("value", fcp_time_exact(e, value));
            w.writeAttribute("interp", "linear");
        }
        w.writeEndElement();
    }
    // This silences the clip's own sound only; the music connected to it has its own level.
    if (c.muted) {
        w.writeEmptyElement("adjust-volume");
        w.writeAttribute("amount", "-96dB");
    }
    fcp_music(w, e, c);
    w.writeEndElement();
}

}  // namespace

// Writes the resources first and then the nested library, event, project, sequence and spine. The
// ids tie the two halves together: r1 is the picture format, r2 the source and r3 the music.
std::string fcpxml_text(const EditPlan& e) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeDTD("<!DOCTYPE fcpxml>");
    w.writeStartElement("fcpxml");
    w.writeAttribute("version", "1.9");
    w.writeStartElement("resources");
    w.writeEmptyElement("format");
    w.writeAttribute("id", "r1");
    w.writeAttribute("frameDuration", fcp_time(e, 1));
    w.writeAttribute("width", QString::number(e.width));
    w.writeAttribute("height", QString::number(e.height));
    fcp_asset(w, "r2", e.source, e, e.source_frames, true, e.has_audio, e.tracks);
    // Clips refer to r3 only for music stretches, and without music there are none.
    if (!e.music.empty()) fcp_asset(w, "r3", e.music, e, e.music_frames, false, true);
    w.writeEndElement();
    w.writeStartElement("library");
    w.writeStartElement("event");
    w.writeAttribute("name", "Brelvik");
    w.writeStartElement("project");
    w.writeAttribute("name", QString::fromStdString(e.name));
    w.writeStartElement("sequence");
    w.writeAttribute("format", "r1");
    w.writeAttribute("duration", fcp_time(e, e.total_frames));
    w.writeAttribute("tcStart", "0s");
    // The time code of frame 0 contains a semicolon just at drop-frame rates, so the rule stays in
    // timecode() alone.
    w.writeAttribute("tcFormat", timecode(0, e.rate_num, e.rate_den).find(';') != std::string::npos
                                     ? "DF"
                                     : "NDF");
    w.writeAttribute("audioLayout", "stereo");
    w.writeAttribute("audioRate", "48k");
    w.writeStartElement("spine");
    for (size_t i = 0; i < e.clips.size(); ++i) fcp_clip(w, e, i);
    // Closes all elements that are still open, from the spine up to the root.
    w.writeEndDocument();
    return out.toStdString();
}

// ---- Final Cut Pro 7 XML (xmeml 4) ----

namespace {

// The rate is written as a whole number plus a flag: 29.97 becomes 30 with TRUE, 25 stays 25 with
// FALSE.
void xml_rate(QXmlStreamWriter& w, const EditPlan& e) {
    w.writeStartElement("rate");
    w.writeTextElement("timebase", QString::number(std::llround(e.rate())));
    w.writeTextElement("ntsc", e.rate_den == 1001 ? "TRUE" : "FALSE");
    w.writeEndElement();
}

// The file's time code: it starts at 00:00:00:00.
void xml_timecode(QXmlStreamWriter& w, const EditPlan& e) {
    const std::string zero = timecode(0, e.rate_num, e.rate_den);
    w.writeStartElement("timecode");
    xml_rate(w, e);
    w.writeTextElement("string", QString::fromStdString(zero));
    w.writeTextElement("frame", "0");
    w.writeTextElement("displayformat", zero.find(';') != std::string::npos ? "DF" : "NDF");
    w.writeEndElement();
}

// A file is described in full where it first appears and named by its id after that.
void xml_file(QXmlStreamWriter& w, const EditPlan& e, const QString& id, const std::string& path,
              long long frames, bool video, const std::vector<int>& channels, bool& written) {
    w.writeStartElement("file");
    w.writeAttribute("id", id);
    // The caller keeps the flag and passes it to each item in document order, so the full
    // description lands in the first item written and later ones carry just the id.
    if (!written) {
        written = true;
        w.writeTextElement("name", QString::fromStdString(file_name(path)));
        w.writeTextElement("pathurl", QString::fromStdString(file_url(path)));
        xml_rate(w, e);
        w.writeTextElement("duration", QString::number(frames));
        if (video) xml_timecode(w, e);
        w.writeStartElement("media");
        if (video) w.writeEmptyElement("video");
        // One audio element per kept track, in plan order; the sound items refer to these by
        // position. An unknown channel count is written as 2.
        for (const int n : channels) {
            w.writeStartElement("audio");
            w.writeTextElement("channelcount", QString::number(n > 0 ? n : 2));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
}

void xml_parameter(QXmlStreamWriter& w, const char* id, const QString& value) {
    w.writeStartElement("parameter");
    w.writeTextElement("parameterid", id);
    w.writeTextElement("name", id);
    w.writeTextElement("value", value);
    w.writeEndElement();
}

// Opens a filter and its effect and leaves both open, so that the caller can add parameters. Each
// caller must then end two elements.
void xml_effect(QXmlStreamWriter& w, const char* name, const char* id, const char* category,
                const char* media) {
    w.writeStartElement("filter");
    w.writeStartElement("effect");
    w.writeTextElement("name", name);
    w.writeTextElement("effectid", id);
    w.writeTextElement("effectcategory", category);
    w.writeTextElement("effecttype", category);
    w.writeTextElement("mediatype", media);
}

// Clip item ids: the picture's items first, then each sound track's, then the music's.
QString xml_item_id(const EditPlan& e, size_t clip, size_t track) {
    // With 10 clips, the third clip on sound track 1 gets 10 + 2 + 1 = 13. Because the id follows
    // from the position alone, an item can link to items that have not been written yet.
    return "clipitem-" + QString::number(track * e.clips.size() + clip + 1);
}

// A kept part as a clip item on the picture track (`track` 0) or sound track `track`: start/end
// on the record side; in/out count frames of the clip as it plays (the source's frames divided by
// the speed), as with Time Remap. Each item links to the part's items on the other tracks.
void xml_clipitem(QXmlStreamWriter& w, const EditPlan& e, size_t i, size_t track,
                  bool& file_written) {
    const EditClip& c = e.clips[i];
    const bool video = track == 0;
    w.writeStartElement("clipitem");
    w.writeAttribute("id", xml_item_id(e, i, track));
    w.writeTextElement("name", QString::fromStdString(clip_name(e, i)));
    w.writeTextElement("enabled", "TRUE");
    // Given in frames as played: 9000 source frames at factor 4 last 2250.
    w.writeTextElement("duration", QString::number(std::llround(e.source_frames / c.factor)));
    xml_rate(w, e);
    // On the same scale as the duration: source frame 600 at factor 4 is played frame 150. The end
    // follows from the record length, so both sides have equally many frames despite the rounding.
    const long long in = std::llround(static_cast<double>(c.src_in) / c.factor);
    w.writeTextElement("start", QString::number(c.rec_in));
    w.writeTextElement("end", QString::number(c.rec_in + c.frames));
    w.writeTextElement("in", QString::number(in));
    w.writeTextElement("out", QString::number(in + c.frames));
    std::vector<int> channels;
    for (const media::AudioTrack& t : e.tracks) channels.push_back(t.channels);
    xml_file(w, e, "file-1", e.source, e.source_frames, true, channels, file_written);
    if (c.factor != 1.0) {
        xml_effect(w, "Time Remap", "timeremap", "motion", video ? "video" : "audio");
        xml_parameter(w, "variablespeed", "0");
        // Speed is a percentage here, so a factor of 2.5 is written as 250.
        xml_parameter(w, "speed", QString::fromStdString(fmt::shortest(c.factor * 100.0)));
        xml_parameter(w, "reverse", "FALSE");
        xml_parameter(w, "frameblending", "FALSE");
        w.writeEndElement();
        w.writeEndElement();
    }
    // Only the sound items get level 0; the picture item of a muted part is left alone.
    if (!video && c.muted) {
        xml_effect(w, "Audio Levels", "audiolevels", "audiolevels", "audio");
        xml_parameter(w, "level", "0");
        w.writeEndElement();
        w.writeEndElement();
    }
    if (!video) {
        w.writeStartElement("sourcetrack");
        w.writeTextElement("mediatype", "audio");
        // This index counts the audio elements in the file description, which come from the same
        // track list in the same order.
        w.writeTextElement("trackindex", QString::number(track));
        w.writeEndElement();
    }
    // Index 0 is the picture and the rest are sound tracks, so the bound is inclusive and the item
    // also links to itself. All these tracks hold one item per part, so the clip index is the same
    // on each.
    for (size_t t = 0; t <= e.tracks.size(); ++t) {
        w.writeStartElement("link");
        w.writeTextElement("linkclipref", xml_item_id(e, i, t));
        w.writeTextElement("mediatype", t == 0 ? "video" : "audio");
        w.writeTextElement("trackindex", QString::number(t == 0 ? 1 : t));
        w.writeTextElement("clipindex", QString::number(i + 1));
        if (t > 0) w.writeTextElement("groupindex", "1");
        w.writeEndElement();
    }
    w.writeEndElement();
}

// The music's level: its volume, with the stretch's fades as keyframes (frames of the stretch).
void xml_music_level(QXmlStreamWriter& w, const EditPlan& e, const MusicClip& m) {
    // An end without a fade gets length 0, and no keyframes are made for it.
    const long long fi = m.fade_in ? std::llround(e.fade_in * e.rate()) : 0;
    const long long fo = m.fade_out ? std::llround(e.fade_out * e.rate()) : 0;
    const long long last = m.frames;
    // A fade longer than the stretch is cut to its length.
    const long long in_end = std::min(fi, last);
    std::vector<std::pair<long long, double>> points;
    if (fi > 0) points.insert(points.end(), {{0, 0.0}, {in_end, e.volume}});
    // The fade-out never starts before the fade-in has ended. In a stretch of 100 frames with
    // fades of 70 and 50, it starts at 70 instead of 50, so the level rises to frame 70 and then
    // falls to 100.
    if (fo > 0) points.insert(points.end(), {{std::max(in_end, last - fo), e.volume}, {last, 0.0}});
    const QString volume = QString::fromStdString(fmt::shortest(e.volume));
    xml_effect(w, "Audio Levels", "audiolevels", "audiolevels", "audio");
    w.writeStartElement("parameter");
    w.writeTextElement("parameterid", "level");
    w.writeTextElement("name", "Level");
    w.writeTextElement("valuemin", "0");
    w.writeTextElement("valuemax", "3.98109");
    w.writeTextElement("value", volume);
    // Starts below zero so that a key at frame 0 is accepted. After that a key must lie later than
    // the one before; in the example above, the second key at 70 is dropped.
    long long before = -1;
    for (const auto& [frame, level] : points) {
        if (frame <= before) continue;
        before = frame;
        w.writeStartElement("keyframe");
        // The points count from the start of the stretch but are written in frames of the music
        // file: for a stretch starting at 500, the key at 70 becomes 570.
        w.writeTextElement("when", QString::number(m.music_in + frame));
        w.writeTextElement("value", QString::fromStdString(fmt::shortest(level)));
        w.writeEndElement();
    }
    // Three ends are needed: the parameter, then the effect and the filter that xml_effect left
    // open.
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
}

// Puts the stretches on one track of their own. Items carry their record positions, so silent
// spots need no fillers.
void xml_music(QXmlStreamWriter& w, const EditPlan& e) {
    bool written = false;
    w.writeStartElement("track");
    // Music ids continue after those of the parts: 10 clips with 2 sound tracks use 30, so the
    // first stretch is 31.
    size_t n = (e.tracks.size() + 1) * e.clips.size();
    for (const MusicClip& m : e.music_clips) {
        w.writeStartElement("clipitem");
        w.writeAttribute("id", "clipitem-" + QString::number(++n));
        w.writeTextElement("name", QString::fromStdString(file_name(e.music)));
        w.writeTextElement("duration", QString::number(e.music_frames));
        xml_rate(w, e);
        w.writeTextElement("start", QString::number(m.rec_in));
        w.writeTextElement("end", QString::number(m.rec_in + m.frames));
        w.writeTextElement("in", QString::number(m.music_in));
        w.writeTextElement("out", QString::number(m.music_in + m.frames));
        xml_file(w, e, "file-2", e.music, e.music_frames, false, {2}, written);
        xml_music_level(w, e, m);
        w.writeEndElement();
    }
    w.writeEndElement();
}

}  // namespace

// Writes the picture track, then the sound tracks, then the music inside the same audio element.
// The order matters for the source's description, which belongs to the first item written.
std::string xmeml_text(const EditPlan& e) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeDTD("<!DOCTYPE xmeml>");
    w.writeStartElement("xmeml");
    w.writeAttribute("version", "4");
    w.writeStartElement("sequence");
    w.writeAttribute("id", "sequence-1");
    w.writeTextElement("name", QString::fromStdString(e.name));
    w.writeTextElement("duration", QString::number(e.total_frames));
    xml_rate(w, e);
    w.writeStartElement("media");
    w.writeStartElement("video");
    w.writeStartElement("format");
    w.writeStartElement("samplecharacteristics");
    xml_rate(w, e);
    w.writeTextElement("width", QString::number(e.width));
    w.writeTextElement("height", QString::number(e.height));
    w.writeEndElement();
    w.writeEndElement();
    // Shared by the picture and sound loops, so the source is described once in the whole
    // document.
    bool file_written = false;
    w.writeStartElement("track");
    for (size_t i = 0; i < e.clips.size(); ++i) xml_clipitem(w, e, i, 0, file_written);
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement("audio");
    for (size_t t = 1; t <= e.tracks.size(); ++t) {
        w.writeStartElement("track");
        for (size_t i = 0; i < e.clips.size(); ++i) xml_clipitem(w, e, i, t, file_written);
        w.writeEndElement();
    }
    if (!e.music.empty()) xml_music(w, e);
    w.writeEndDocument();
    return out.toStdString();
}

}  // namespace brelvik::core

// ---- MLT XML ----

namespace brelvik::core {
namespace {

void mlt_property(QXmlStreamWriter& w, const char* name, const QString& value) {
    w.writeStartElement("property");
    w.writeAttribute("name", name);
    w.writeCharacters(value);
    w.writeEndElement();
}

// The producer of the source at a speed; for the cut's sound track t (from 2) its own, which
// plays that track alone.
QString mlt_speed_id(double factor, size_t track = 1) {
    // A factor of 1.5 gives "source_x1_5", and its second sound track "source_x1_5_a2". Producers
    // and playlist entries both build the id here, so they match.
    return "source_x" + QString::fromStdString(fmt::shortest(factor)).replace('.', '_') +
           (track > 1 ? "_a" + QString::number(track) : QString());
}

// One producer per speed (and per further sound track): the source as it is, or through a time
// warp of that speed that keeps the sound's pitch.
void mlt_producers(QXmlStreamWriter& w, const EditPlan& e) {
    std::vector<double> speeds;
    for (const EditClip& c : e.clips) {
        // The exact comparison of doubles is enough for its purpose: two factors that differ
        // slightly just get a producer each, and the entries look theirs up by the same value.
        if (std::find(speeds.begin(), speeds.end(), c.factor) == speeds.end())
            speeds.push_back(c.factor);
    }
    // Runs at least once, so a source without sound still gets producers for its picture.
    for (size_t t = 1; t <= std::max<size_t>(1, e.tracks.size()); ++t) {
        for (double k : speeds) {
            w.writeStartElement("producer");
            w.writeAttribute("id", mlt_speed_id(k, t));
            const QString path = QString::fromStdString(e.source);
            // The length is in frames as played, the scale that mlt_main uses for its entries:
            // 9000 source frames at speed 4 give 2250.
            mlt_property(w, "length", QString::number(std::llround(e.source_frames / k)));
            mlt_property(w, "eof", "pause");
            if (k == 1.0) {
                mlt_property(w, "resource", path);
                mlt_property(w, "mlt_service", "avformat");
            } else {
                // The time warp takes the speed as a prefix of the path, as in "2:/videos/a.mp4".
                mlt_property(w, "resource", QString::fromStdString(fmt::shortest(k)) + ":" + path);
                mlt_property(w, "mlt_service", "timewarp");
                mlt_property(w, "warp_pitch", "1");
            }
            // Further sound tracks name their stream and switch the picture off, so these
            // producers yield sound alone.
            if (t > 1) {
                mlt_property(w, "audio_index", QString::number(e.tracks[t - 1].index));
                mlt_property(w, "video_index", "-1");
            }
            w.writeEndElement();
        }
    }
    if (!e.music.empty()) {
        w.writeStartElement("producer");
        w.writeAttribute("id", "music");
        mlt_property(w, "length", QString::number(e.music_frames));
        mlt_property(w, "eof", "pause");
        mlt_property(w, "resource", QString::fromStdString(e.music));
        mlt_property(w, "mlt_service", "avformat");
        w.writeEndElement();
    }
}

// Adds a volume filter to the element that is open. Without a range the in and out attributes are
// left out, and without level keys the gain stands alone.
void mlt_volume(QXmlStreamWriter& w, double gain, const QString& level = {}, long long in = -1,
                long long out = -1) {
    w.writeStartElement("filter");
    if (in >= 0) {
        w.writeAttribute("in", QString::number(in));
        w.writeAttribute("out", QString::number(out));
    }
    mlt_property(w, "mlt_service", "volume");
    mlt_property(w, "gain", QString::fromStdString(fmt::shortest(gain)));
    if (!level.isEmpty()) mlt_property(w, "level", level);
    w.writeEndElement();
}

// The cut's picture with its first sound track ("main"), or its sound track t (from 2) alone.
void mlt_main(QXmlStreamWriter& w, const EditPlan& e, size_t track = 1) {
    w.writeStartElement("playlist");
    w.writeAttribute("id", track > 1 ? "audio_" + QString::number(track) : QString("main"));
    for (const EditClip& c : e.clips) {
        // A warped producer counts frames of the clip as it plays: its first frame is the whole
        // warped frame nearest to the part's first source frame.
        const long long in = std::llround(static_cast<double>(c.src_in) / c.factor);
        w.writeStartElement("entry");
        w.writeAttribute("producer", mlt_speed_id(c.factor, track));
        w.writeAttribute("in", QString::number(in));
        // The end is inclusive in this format: 100 frames from 150 end at 249. Leaving out the -1
        // would lengthen each entry by a frame.
        w.writeAttribute("out", QString::number(in + c.frames - 1));
        // The filter sits inside the entry, so it mutes this part only.
        if (c.muted) mlt_volume(w, 0.0);
        w.writeEndElement();
    }
    w.writeEndElement();
}

// The music bed: blanks between the stretches, each at the music's volume with its fades as
// level keyframes (dB, in frames of the stretch).
void mlt_music(QXmlStreamWriter& w, const EditPlan& e) {
    w.writeStartElement("playlist");
    w.writeAttribute("id", "music_bed");
    long long at = 0;
    for (const MusicClip& m : e.music_clips) {
        // Entries follow each other directly, so a pause in the music has to be written as a blank
        // of its length.
        if (m.rec_in > at) {
            w.writeEmptyElement("blank");
            w.writeAttribute("length", QString::number(m.rec_in - at));
        }
        w.writeStartElement("entry");
        w.writeAttribute("producer", "music");
        w.writeAttribute("in", QString::number(m.music_in));
        w.writeAttribute("out", QString::number(m.music_in + m.frames - 1));
        // Keyframes in ascending order, counted from the stretch's start (the filter's range is
        // the entry's, or its keys would be read at the music file's position): fades that would
        // overlap meet, and a stretch too short for a key keeps its level.
        const long long fi = m.fade_in ? std::llround(e.fade_in * e.rate()) : 0;
        const long long fo = m.fade_out ? std::llround(e.fade_out * e.rate()) : 0;
        // The last frame of the stretch, since ends are inclusive here; the other XML format
        // counts up to the full length instead.
        const long long last = m.frames - 1;
        const long long in_end = std::min(fi, last);
        // Levels are in dB, with fades running between -60 and 0.
        std::vector<std::pair<long long, int>> points;
        if (fi > 0) points.insert(points.end(), {{0, -60}, {in_end, 0}});
        if (fo > 0) points.insert(points.end(), {{std::max(in_end, last - fo), 0}, {last, -60}});
        QStringList keys;
        long long before = -1;
        for (const auto& [frame, level] : points) {
            // Drops keys that do not move forward. In a stretch of 50 frames with a fade-in of 60
            // and a fade-out of 25, all later keys fall on frame 49, which leaves "0=-60;49=0".
            if (frame <= before) continue;
            keys << QString::number(frame) + "=" + QString::number(level);
            before = frame;
        }
        mlt_volume(w, e.volume, keys.join(';'), m.music_in, m.music_in + m.frames - 1);
        w.writeEndElement();
        at = m.rec_in + m.frames;
    }
    w.writeEndElement();
}

}  // namespace

// Producers come first, then the playlists that use them, then the tractor that stacks the
// playlists, so each id is defined before something refers to it.
std::string mlt_text(const EditPlan& e) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement("mlt");
    // Fixes the decimal point for the numbers in the file, whatever the locale of the reading
    // program.
    w.writeAttribute("LC_NUMERIC", "C");
    w.writeAttribute("title", QString::fromStdString(e.name));
    w.writeEmptyElement("profile");
    w.writeAttribute("description", QString::fromStdString(e.name));
    w.writeAttribute("width", QString::number(e.width));
    w.writeAttribute("height", QString::number(e.height));
    w.writeAttribute("progressive", "1");
    // Pixels are square, so the display aspect below is simply width to height.
    w.writeAttribute("sample_aspect_num", "1");
    w.writeAttribute("sample_aspect_den", "1");
    w.writeAttribute("display_aspect_num", QString::number(e.width));
    w.writeAttribute("display_aspect_den", QString::number(e.height));
    w.writeAttribute("frame_rate_num", QString::number(e.rate_num));
    w.writeAttribute("frame_rate_den", QString::number(e.rate_den));
    // The colour matrix MLT and ffmpeg assume for an untagged source of this height, so that
    // pictures pass through unconverted.
    w.writeAttribute("colorspace", e.height >= 720 ? "709" : "601");
    mlt_producers(w, e);
    mlt_main(w, e);
    for (size_t t = 2; t <= e.tracks.size(); ++t) mlt_main(w, e, t);
    if (!e.music.empty()) mlt_music(w, e);
    w.writeStartElement("tractor");
    w.writeAttribute("id", "timeline");
    w.writeAttribute("in", "0");
    // The end is inclusive, so 1000 frames end at 999; the lower bound keeps an empty cut from
    // ending at -1.
    w.writeAttribute("out", QString::number(std::max(0LL, e.total_frames - 1)));
    w.writeStartElement("multitrack");
    w.writeEmptyElement("track");
    w.writeAttribute("producer", "main");
    // The order of this list sets the track numbers: main is track 0, and the first name here is
    // track 1.
    QStringList sound_only;
    for (size_t t = 2; t <= e.tracks.size(); ++t) sound_only << "audio_" + QString::number(t);
    if (!e.music.empty()) sound_only << "music_bed";
    for (const QString& id : sound_only) {
        w.writeEmptyElement("track");
        w.writeAttribute("producer", id);
        w.writeAttribute("hide", "video");
    }
    w.writeEndElement();
    // The further sound tracks and the music are mixed into the sound of the main track.
    for (int b = 1; b <= sound_only.size(); ++b) {
        // Track b is the entry at b - 1 in the list above, so both loops must go through the same
        // list.
        w.writeStartElement("transition");
        mlt_property(w, "mlt_service", "mix");
        mlt_property(w, "a_track", "0");
        mlt_property(w, "b_track", QString::number(b));
        mlt_property(w, "always_active", "1");
        mlt_property(w, "sum", "1");
        w.writeEndElement();
    }
    w.writeEndDocument();
    return out.toStdString();
}

}  // namespace brelvik::core
