#include "edit_plan.h"

#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/numfmt.h"
#include "common/paths.h"
#include "media/tools.h"
#include "render/export.h"

namespace brelvik::interchange {
namespace {

// The error_code overload reports failure without throwing, and the path then comes back as given.
// Normalising works on the text alone: /a/b/../c.mkv becomes /a/c.mkv without following links.
std::string absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(paths::fs_path(path), ec);
    return ec ? path : paths::utf8(p.lexically_normal());
}

// The stretch of the looped music under the record frames [rec, rec + frames), from the music
// cursor (seconds into the looped music), split where it runs over the end of the file.
void add_music(EditPlan& e, long long rec, long long frames, double cursor) {
    // Music of no known length gets no stretches, which also keeps the modulo below from dividing
    // by zero.
    if (e.music_frames <= 0) return;
    // The cursor counts on through the loops, so it is wrapped here: 130 s at 25 fps is frame
    // 3250, which in music of 3000 frames is frame 250.
    long long in = std::llround(cursor * e.rate()) % e.music_frames;
    long long left = frames;
    bool first = true;
    while (left > 0) {
        // With 200 frames to fill from frame 2900 of 3000, this gives 100 frames and then 100 more
        // from frame 0. As in stays below music_frames, n is at least 1 and the loop ends.
        const long long n = std::min(left, e.music_frames - in);
        e.music_clips.push_back({rec, n, in, first, n == left});
        rec += n;
        left -= n;
        in = 0;
        first = false;
    }
}

}  // namespace

std::string file_url(const std::string& path) {
    if (!paths::fs_path(path).is_absolute()) {
        // A relative reference, resolved from the file it is written in; a first segment with
        // a colon would read as a scheme.
        QUrl url;
        const QString p = QString::fromStdString(path);
        url.setPath(p.section('/', 0, 0).contains(':') ? "./" + p : p);
        return url.toString(QUrl::FullyEncoded).toStdString();
    }
    return QUrl::fromLocalFile(QString::fromStdString(path))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

std::string file_name(const std::string& path) {
    return paths::utf8(paths::fs_path(path).filename());
}

// The index counts from 0 and the number from 1, so index 2 gives 003. The user's keep mark wins
// over speech, and speech over the class letter.
std::string clip_name(const EditPlan& e, size_t i) {
    const EditClip& c = e.clips[i];
    return file_name(e.source) + " " + fmt::zero_padded(static_cast<long long>(i + 1), 3) + " " +
           (c.kept     ? "K"
            : c.speech ? "S"
                       : std::string(1, class_letter(c.cls)));
}

// The name of the cut's sound track n (from 1): its title in the source, else "Audio n".
std::string track_name(const EditPlan& e, size_t n) {
    const std::string& title = n <= e.tracks.size() ? e.tracks[n - 1].title : std::string();
    return title.empty() ? "Audio " + std::to_string(n) : title;
}

EditPlan edit_plan(const Timeline& timeline, const render::RenderParams& p,
                   const render::BuildFacts& f, const SourceFacts& source) {
    EditPlan e;
    e.source = absolute(p.input_path);
    e.name = paths::utf8(paths::fs_path(e.source).stem()) + "_smart";
    e.rate_num = f.rate_num;
    e.rate_den = f.rate_den;
    e.width = source.width;
    e.height = source.height;
    // The frame count from the build facts wins; otherwise 10 s at 30000/1001 gives 299.7, rounded
    // to 300. The rate must already be known, since rate() divides by rate_den.
    e.source_frames =
        f.source_frames > 0 ? f.source_frames : std::llround(source.duration * e.rate());
    e.has_audio = f.src_has_audio;
    if (e.has_audio) {
        e.tracks = f.kept_tracks;
        if (e.tracks.empty()) e.tracks = {source.first_track};
    }
    if (f.use_music) {
        e.music = absolute(p.music_path);
        e.music_frames = std::llround(source.music_duration * e.rate());
        e.fade_in = std::max(0.0, p.music_fade_in);
        e.fade_out = std::max(0.0, p.music_fade_out);
        e.volume = p.music_volume;
    }
    double cursor = 0.0;
    long long rec = 0;
    for (size_t i = 0; i < timeline.size(); ++i) {
        const Segment& seg = timeline[i];
        const render::SegmentPlan plan =
            render::plan_segment(seg, static_cast<int>(i + 1), p, f, cursor);
        // A skipped segment moves neither the cursor nor the record position, so clips lie end to
        // end and clip numbers can differ from segment numbers.
        if (plan.skipped) continue;
        EditClip c;
        c.cls = seg.cls;
        c.speech = seg.speech;
        c.kept = seg.mark == MarkKind::Keep;
        c.src_in = plan.first_frame;
        c.src_frames = plan.source_count;
        c.factor = plan.factor;
        c.rec_in = rec;
        c.frames = plan.frames;
        // The build shows every k-th frame from the part's first, all within the recording, but
        // an editor plays frames x k source frames from it: where that would run past the
        // recording's end (a sped-up last part), the part plays a little slower there.
        const double room = static_cast<double>(e.source_frames - c.src_in);
        // For example, 100 frames at speed 3 need 300 source frames; with 290 left the speed
        // becomes 2.9. It is not lowered below 1, and an unknown source length leaves it alone.
        if (c.factor > 1.0 && e.source_frames > 0 &&
            static_cast<double>(c.frames) * c.factor > room)
            c.factor = std::max(1.0, room / static_cast<double>(c.frames));
        c.muted = plan.audio_mode == brelvik::render::PartAudio::Mute;
        e.clips.push_back(c);
        // The music is laid from the cursor as it stood before this part, so this must come before
        // the cursor moves on.
        if (plan.uses_music()) add_music(e, rec, plan.frames, cursor);
        cursor = plan.next_music_cursor;
        rec += plan.frames;
    }
    e.total_frames = rec;
    return e;
}

long long warped_length(const EditPlan& e, double factor) {
    return std::llround(static_cast<double>(e.source_frames) / factor);
}

// With 3000 source frames at speed 2 the warped source has 1500, so src_in 2900 maps to 1450, but
// a clip of 60 frames is moved back to 1440.
long long warped_in(const EditPlan& e, const EditClip& c) {
    const long long nearest = std::llround(static_cast<double>(c.src_in) / c.factor);
    return std::max(0LL, std::min(nearest, warped_length(e, c.factor) - c.frames));
}

EditPlanResult probe_edit_plan(const Timeline& timeline, const render::RenderParams& p) {
    EditPlanResult r;
    const render::BuildFacts f = render::settle_facts(timeline, p, "");
    // The rate is checked before anything else is probed, because each length in the plan is
    // counted with it.
    if (f.rate_num <= 0 || f.rate_den <= 0) {
        r.failure = Failure{"err_export_rate_unknown", {{"path", p.input_path}}};
        return r;
    }
    SourceFacts source;
    const media::PictureSize size = media::probe_picture_size(p.input_path);
    source.width = size.width;
    source.height = size.height;
    source.duration = media::ffprobe_duration(p.input_path).value_or(0.0);
    if (f.src_has_audio && f.kept_tracks.empty()) {
        const std::vector<media::AudioTrack> tracks = media::probe_audio_tracks(p.input_path);
        if (!tracks.empty()) source.first_track = tracks.front();
    }
    if (f.use_music) source.music_duration = media::ffprobe_duration(p.music_path).value_or(0.0);
    r.plan = edit_plan(timeline, p, f, source);
    return r;
}

std::string timecode(long long frame, long long rate_num, long long rate_den) {
    const long long fps =
        std::max(1LL, std::llround(static_cast<double>(rate_num) / static_cast<double>(rate_den)));
    const bool drop = rate_den == 1001 && (fps == 30 || fps == 60);
    if (drop) {
        // Drop-frame: the first frame numbers of every minute but each tenth are skipped.
        const long long dropped = fps / 15;  // 2 at 29.97, 4 at 59.94
        const long long per_10min = fps * 600 - dropped * 9;
        const long long per_min = fps * 60 - dropped;
        const long long tens = frame / per_10min;
        const long long rest = frame % per_10min;
        // At 29.97, frame 1800 is 1798 past the first two, one full per_min, so 2 is added and
        // 1802 reads 00:01:00;02. Frame 17982 completes ten minutes, gains 18 and reads
        // 00:10:00;00.
        frame += dropped * 9 * tens + (rest > dropped ? dropped * ((rest - dropped) / per_min) : 0);
    }
    const std::string ff = fmt::zero_padded(frame % fps, 2);
    const long long seconds = frame / fps;
    return fmt::zero_padded(seconds / 3600, 2) + ":" + fmt::zero_padded((seconds / 60) % 60, 2) +
           ":" + fmt::zero_padded(seconds % 60, 2) + (drop ? ";" : ":") + ff;
}

}  // namespace brelvik::interchange
