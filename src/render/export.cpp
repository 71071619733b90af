/*
 * Takes a build from its settings to a finished result. Speeds are checked before anything on disk
 * is touched, then the output path is normalized and the encoder settled, and only then are the
 * recording's facts gathered, because planning a segment needs both. Those facts pick the engine,
 * and one of two builders does the rendering and reports how it ended.
 */
#include "export.h"

#include <QDir>
#include <filesystem>
#include <tuple>

#include "build_steps.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "common/text.h"
#include "fast_build.h"
#include "media/encoders.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "scoring/autofit.h"
#include "standard_build.h"

namespace fs = std::filesystem;

namespace brelvik::render {

using paths::fs_path;
using paths::utf8;

// Checks only the speeds that some segment will really use, so a bad value for a class that is
// absent, cut or played as spoken does not stop the build. The first bad one in the order H, M, L
// is reported.
Failure invalid_speed(const std::vector<Segment>& timeline, const RenderParams& p) {
    bool uses_h = false, uses_m = false, uses_l = false;
    for (const Segment& s : timeline) {
        if (plays_as_spoken(s) || s.mark == MarkKind::Cut) continue;
        if (s.cls == SegmentClass::H)
            uses_h = true;
        else if (s.cls == SegmentClass::M)
            uses_m = uses_m || p.speeds.behavior_m != scoring::Behavior::Cut;
        else
            uses_l = uses_l || p.speeds.behavior_l != scoring::Behavior::Cut;
    }
    const std::tuple<bool, const char*, double> fields[] = {
        {uses_h, "lbl_speed_h", p.speeds.speed_h},
        {uses_m, "lbl_speed_m", p.speeds.speed_m},
        {uses_l, "lbl_speed_l", p.speeds.speed_l}};
    for (const auto& [used, label, v] : fields) {
        // Written as a negated range so that NaN, which fails both comparisons, is refused along
        // with zero, negatives and infinity.
        if (used && !(v > 0.0 && v < 1e300))
            return {"err_build_speed", {{"value", fmt::shortest(v)}}, {{"field", label}}};
    }
    return {};
}

namespace {

// Whether the recording's stream and the output let this fast build copy pictures; when not,
// the log says why.
std::optional<CopySource> copying_source(const RenderParams& p, const BuildFacts& f,
                                         const std::string& out, const JobReporter& reporter) {
    CopySource source =
        copy_source(media::probe_picture_stream(p.input_path), f.rate_num, f.rate_den, out);
    // A refusal is not a failure: the caller then passes a null copy source and every picture is
    // encoded.
    if (source.refusal) {
        reporter.say(source.refusal.key, source.refusal.fields);
        return std::nullopt;
    }
    return source;
}

}  // namespace

// The order matters: plan_segment reads these facts, so the rate, frame count and music flag are
// filled in before the loop that calls it.
BuildFacts settle_facts(const Timeline& timeline, const RenderParams& p,
                        const std::string& temp_dir) {
    BuildFacts f;
    f.src_has_audio = media::has_audio(p.input_path);
    const media::StreamTiming timing = media::probe_stream_timing(p.input_path);
    f.rate_num = timing.rate_num;
    f.rate_den = timing.rate_den;
    f.picture_start = timing.picture_start;
    f.source_frames = media::picture_frames(timing);
    f.use_music = !p.music_path.empty() && media::path_exists(p.music_path);
    f.temp_dir = temp_dir;
    f.total = static_cast<int>(timeline.size());
    if (p.keep_tracks && f.src_has_audio) {
        f.kept_tracks = media::probe_audio_tracks(p.input_path);
        // A single track needs no separate keeping, so the list holds either none or at least two.
        if (f.kept_tracks.size() < 2) f.kept_tracks.clear();
    }
    // Whether music is heard at all: only then must every clip share one audio format, and only
    // then does a source without sound need silent tracks.
    bool music_heard = false;
    for (size_t i = 0; i < timeline.size() && f.use_music; ++i) {
        // The music cursor is passed as 0.0 for every segment, since only whether the plan is
        // skipped and uses music is read here.
        const SegmentPlan plan = plan_segment(timeline[i], static_cast<int>(i + 1), p, f, 0.0);
        music_heard = music_heard || (!plan.skipped && plan.uses_music());
    }
    // Joining by stream copy needs every clip in one audio format; the re-encoding join needs it
    // only where music meets other audio.
    f.uniform_audio = music_heard || (p.fast && f.src_has_audio);
    // Music over a soundless source sets both flags; a fast build with source sound and no music
    // sets only uniform_audio.
    f.silent_fill = music_heard && !f.src_has_audio;
    return f;
}

EngineChoice choose_engine(const RenderParams& p, const BuildFacts& f) {
    const bool rate_known = f.rate_num > 0 && f.rate_den > 0;
    if (!p.fast) return {Engine::Clips, false, false};
    if (!p.one_graph) return {Engine::ClipsJoinedByCopy, false, false};
    // The one run divides rate_den by rate_num to get a frame's length, so it is reached only with
    // both above zero.
    if (!rate_known) return {Engine::ClipsJoinedByCopy, false, true};
    return {Engine::OneGraph, p.copy, false};
}

BuildResult export_smart(const std::string& input_path, const Timeline& timeline,
                         const std::string& out_path, const RenderParams& params,
                         const JobReporter& reporter) {
    if (Failure bad = invalid_speed(timeline, params)) return BuildResult::failed(std::move(bad));
    // What builds killed outright left behind is cleared before this one adds its own.
    media::remove_orphans(QDir::tempPath().toStdString());
    const Scratch scratch;
    const std::string out = output_path_for(out_path);
    if (!out.empty()) {
        const fs::path folder = fs_path(out).parent_path();
        media::remove_orphans(folder.empty() ? std::string(".") : utf8(folder));
    }
    if (reporter.log && !out.empty() && out != text::trim(out_path)) {
        reporter.log_line("[i] Output normalized: " + out);
    }
    // Folders made for the output stay only when the output is written.
    media::CreatedFolders out_folders(out.empty() ? std::string()
                                                  : utf8(fs_path(out).parent_path()));

    RenderParams p = params;
    p.input_path = input_path;
    // Settled before the facts and plans are made, so that they all see the encoder that will be
    // used.
    if (p.encoder != kSoftwareEncoder && !media::encoder_opens(p.encoder)) {
        reporter.say("log_encoder_fallback", {{"encoder", p.encoder}});
        p.encoder = kSoftwareEncoder;
    }
    const BuildFacts f = settle_facts(timeline, p, scratch.path());
    const EngineChoice engine = choose_engine(p, f);
    if (engine.rate_unknown) reporter.say("log_engine_rate_unknown");
    BuildResult built = BuildResult::failed(Failure{});
    if (engine.engine == Engine::OneGraph) {
        // With no output path the stream is not probed, as the build refuses an empty path anyway.
        // The optional must outlive the call below, which gets a pointer into it.
        const std::optional<CopySource> copy =
            engine.copy && !out.empty() ? copying_source(p, f, out, reporter) : std::nullopt;
        built = build_in_one_graph(timeline, p, f, reporter, out, copy ? &*copy : nullptr);
    } else {
        built = build_in_clips(timeline, p, f, reporter, out);
    }
    if (built.ok()) out_folders.keep();
    return built;
}

}  // namespace brelvik::render
