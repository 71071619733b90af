#include "analysis_job.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "analysis/filters.h"
#include "analysis/one_pass.h"
#include "analysis/signals.h"
#include "analysis/voice.h"
#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "media/tools.h"
#include "model/plan_settings.h"
#include "preflight.h"
#include "scoring/autofit.h"
#include "scoring/plan.h"
#include "scoring/timeline.h"
#include "scoring/window_scoring.h"
#include "sound_tracks.h"
#include "stored/analysis_cache.h"

namespace brelvik::core {
namespace {

// Where the progress bar stands after each stage.
constexpr double kAfterDuration = 0.05;
constexpr double kAfterLoudness = 0.18;
constexpr double kAfterSpeech = 0.3;
constexpr double kAfterMotion = 0.55;
constexpr double kAfterSignals = 0.7;  // also where the one pass ends
constexpr double kAfterScoring = 0.82;

// Where the measurements come from: the tools, or what the cache holds of this recording for the
// settings read when the job began (used by a stage only when its own reading agrees). A stage
// that takes its series from the cache announces itself and tests Stop as usual, but starts no
// tool.
struct Source {
    const std::string& input;
    double duration;
    CachedSeries cached;
    double step = 0.0;
    long long fps = 0;
    // The audio tracks chosen for the two loudness series (0: auto), read once when the job
    // began and checked against the input.
    int loudness_track = 0;
    int speech_track = 0;
    // The streams' timing, probed once when the job began.
    const media::StreamTiming* timing = nullptr;
    // The voice model, when speech is found by it; the speech track's sound goes through it.
    analysis::VoiceDetector* voice = nullptr;
    // The voice series already heard (when "auto" chose the track by it), and that track.
    std::optional<VoiceSeries> heard = std::nullopt;
    int heard_track = 0;
    double thumb_step = 0.0;  // a small picture per scoring window, as long as it was then
};

// Whether the speech track is the one the loudness is measured from.
bool same_track(const media::StreamTiming& timing, const Source& src) {
    return placement_of(timing, src.loudness_track).track ==
           placement_of(timing, src.speech_track).track;
}

// The voice series of the speech track in a pass of its own.
VoiceSeries voice_pass(const Source& src, const analysis::AudioPlacement& place, double step) {
    return hear(src.input, *src.voice, place, step);
}

// The one decode of fast mode: the four series of a recording none of which are remembered.
void decode_all(const Source& src, double step, long long fps,
                const std::function<void(double)>& on_time, Measurements& m) {
    const media::StreamTiming& timing = *src.timing;
    // Both bands come from one track in the one decode; two different tracks are measured
    // by their own loudness passes, the one decode then reading only the picture.
    const bool one_track = src.loudness_track == src.speech_track;
    const int track = src.loudness_track;
    const analysis::AudioPlacement place = placement_of(timing, track);
    std::optional<analysis::VoiceSeriesMaker> voice;
    if (src.voice && one_track && !src.heard) voice.emplace(*src.voice, place.offset);
    if (src.heard) m.voice = *src.heard;
    analysis::AllSignals all = analysis::analyze_all(
        src.input, one_track && timing.audio_streams > 0, timing.video_streams > 0, step,
        static_cast<int>(fps), SCENE_FLOOR, on_time, place.offset, analysis::SAMPLE_RATE, track,
        voice ? &*voice : nullptr, &m.thumbnails, src.thumb_step);
    if (voice) m.voice = voice->take();
    if (!one_track && timing.audio_streams > 0) {
        all.audio = analysis::analyze_audio_rms(src.input, step, analysis::SAMPLE_RATE,
                                                placement_of(timing, src.loudness_track));
        all.speech = analysis::analyze_audio_speech_rms(
            src.input, step, analysis::SAMPLE_RATE, analysis::SPEECH_LOW_HZ,
            analysis::SPEECH_HIGH_HZ, placement_of(timing, src.speech_track));
        if (src.voice && !src.heard)
            m.voice = voice_pass(src, placement_of(timing, src.speech_track), step);
    }
    m.audio = std::move(all.audio);
    m.speech = std::move(all.speech);
    m.motion = analysis::on_picture_clock(std::move(all.motion), timing.picture_start);
    m.scenes = analysis::on_picture_clock(std::move(all.scenes), timing.picture_start);
}

// Fast mode: one decode for all four series; the bar follows the tool's position in the input.
std::optional<Measurements> collect_in_one_pass(JobHost& host, const Source& src) {
    struct Read {
        double step;
        long long fps;
    };
    const Read r = host.read([](ParameterModel& p) {
        return Read{p.real("audio_step"), p.integer("motion_fps")};
    });
    host.log(i18n::tr("log_fast_analysis"));
    for (const char* key :
         {"log_audio_analyze", "log_speech_analyze", "log_motion_analyze", "log_scene_analyze"}) {
        host.log(i18n::tr(key));
    }
    double shown = kAfterDuration;
    const auto on_time = [&](double t) {
        const double f =
            kAfterDuration + (kAfterSignals - kAfterDuration) * clamp(t / src.duration, 0.0, 1.0);
        if (f >= shown + 0.005) {
            shown = f;
            host.progress(f);
        }
    };
    Measurements m;
    m.audio_step = r.step;
    m.motion_fps = r.fps;
    const CachedSeries& c = src.cached;
    const bool kept = c.audio && c.motion && r.step == src.step && r.fps == src.fps;
    if (kept) {
        // Only the scene scores may be missing (kept by an older version): then the scene pass
        // alone runs.
        m.audio = *c.audio;
        m.speech = *c.speech;
        m.motion = *c.motion;
        if (c.thumbnails) m.thumbnails = *c.thumbnails;
        if (src.voice) {
            m.voice = src.heard ? *src.heard
                      : c.voice
                          ? *c.voice
                          : voice_pass(src, placement_of(*src.timing, src.speech_track), r.step);
        }
        m.scenes = c.scenes ? *c.scenes
                            : analysis::on_picture_clock(analysis::analyze_scenes(src.input),
                                                         src.timing->picture_start);
        on_time(src.duration);
    } else {
        decode_all(src, r.step, r.fps, on_time, m);
    }
    m.loudness_track = src.loudness_track;
    m.speech_track = src.speech_track;
    if (host.stop_requested()) return std::nullopt;
    return m;
}

// The motion and scene stages of the four passes, each announced; false when Stop came.
bool picture_stages(JobHost& host, const Source& src, Measurements& s) {
    const CachedSeries& c = src.cached;
    host.log(i18n::tr("log_motion_analyze"));
    s.motion_fps = host.read([](ParameterModel& p) { return p.integer("motion_fps"); });
    const auto picture_start = [&] { return src.timing->picture_start; };
    const bool motion_kept = c.motion && s.motion_fps == src.fps;
    if (motion_kept && c.thumbnails) s.thumbnails = *c.thumbnails;
    s.motion = motion_kept ? *c.motion
                           : analysis::on_picture_clock(
                                 analysis::analyze_motion(src.input, static_cast<int>(s.motion_fps),
                                                          &s.thumbnails, src.thumb_step),
                                 picture_start());
    if (host.stop_requested()) return false;

    host.progress(kAfterMotion);
    host.log(i18n::tr("log_scene_analyze"));
    s.scenes =
        c.scenes ? *c.scenes
                 : analysis::on_picture_clock(analysis::analyze_scenes(src.input), picture_start());
    return !host.stop_requested();
}

// The four passes one after the other, each announced, Stop tested after each.
std::optional<Measurements> collect_in_four_passes(JobHost& host, const Source& src) {
    const CachedSeries& c = src.cached;
    const auto place = [&](int chosen) { return placement_of(*src.timing, chosen); };
    Measurements s;
    s.loudness_track = src.loudness_track;
    s.speech_track = src.speech_track;
    host.log(i18n::tr("log_audio_analyze"));
    double step = host.read([](ParameterModel& p) { return p.real("audio_step"); });
    const bool loudness_kept = c.audio && step == src.step;
    s.audio_step = step;
    // The voice model hears the loudness pass's sound when the speech track is that track.
    const bool voice_kept = src.voice && (src.heard || c.voice);
    if (voice_kept) s.voice = src.heard ? *src.heard : *c.voice;
    const bool voice_with_loudness =
        src.voice && !voice_kept && !loudness_kept && same_track(*src.timing, src);
    std::optional<analysis::VoiceSeriesMaker> voice;
    if (voice_with_loudness) voice.emplace(*src.voice, place(src.loudness_track).offset);
    s.audio = loudness_kept ? *c.audio
                            : analysis::analyze_audio_rms(src.input, step, analysis::SAMPLE_RATE,
                                                          place(src.loudness_track),
                                                          voice ? &*voice : nullptr);
    if (voice) s.voice = voice->take();
    if (host.stop_requested()) return std::nullopt;

    host.progress(kAfterLoudness);
    host.log(i18n::tr("log_speech_analyze"));
    step = host.read([](ParameterModel& p) { return p.real("audio_step"); });
    // Both loudness series count as made with one step only when they were.
    if (step != s.audio_step) s.audio_step = 0.0;
    s.speech = loudness_kept && step == src.step
                   ? *c.speech
                   : analysis::analyze_audio_speech_rms(
                         src.input, step, analysis::SAMPLE_RATE, analysis::SPEECH_LOW_HZ,
                         analysis::SPEECH_HIGH_HZ, place(src.speech_track));
    if (src.voice && !voice_kept && !voice_with_loudness)
        s.voice = voice_pass(src, place(src.speech_track), step);
    if (host.stop_requested()) return std::nullopt;

    host.progress(kAfterSpeech);
    if (!picture_stages(host, src, s)) return std::nullopt;
    return s;
}

std::vector<ScoreWindow> score(JobHost& host, const Measurements& m) {
    host.progress(kAfterSignals);
    host.log(i18n::tr("log_scoring"));
    const scoring::ScoreSettings settings = host.read(score_settings);
    std::vector<ScoreWindow> windows = scoring::score_measurements(m, settings);
    host.progress(kAfterScoring);
    return windows;
}

// Auto-fits the percentages to the target (writing them back) or classifies with the set ones;
// stores the timeline.
void fit_or_classify(JobHost& host, AnalysisResult& result) {
    scoring::FitSettings fit = host.read(fit_settings);
    fit.rate_num = result.measured.rate_num;
    fit.rate_den = result.measured.rate_den;
    fit.source_frames = result.measured.picture_frames;
    scoring::Plan plan = scoring::fit_windows(std::move(result.windows), result.duration, fit);
    result.windows = std::move(plan.windows);
    result.hi_top_pct = plan.hi_pct;
    result.mid_top_pct = plan.mid_pct;
    result.timeline = std::move(plan.timeline);
    result.marks = fit.marks;
    if (fit.auto_fit) {
        host.on_ui([&] { host.params().set_fitted(plan.hi_pct, plan.mid_pct); });
    }
    host.store_timeline(result.timeline);
    if (fit.auto_fit) {
        host.log(i18n::tr("log_autofit", {{"hi_pct", static_cast<long long>(plan.hi_pct)},
                                          {"mid_pct", static_cast<long long>(plan.mid_pct)},
                                          {"minutes", plan.estimate / 60.0}}));
        if (!plan.target_reached) {
            host.log(i18n::tr("log_autofit_unreachable", {{"target", fit.target_sec / 60.0},
                                                          {"minutes", plan.estimate / 60.0}}));
        }
    }
}

// The estimate and the timeline line. The speeds and behaviours are read again: they may have
// changed meanwhile.
void summarise(JobHost& host, AnalysisResult& result) {
    const scoring::ClassSpeeds speeds = host.read(class_speeds);
    result.estimate_sec =
        scoring::estimate_output_duration(result.timeline, speeds, result.measured.rate_num,
                                          result.measured.rate_den, result.measured.picture_frames);
    const scoring::ClassCounts n = scoring::count_classes(result.timeline);
    host.log(i18n::tr("log_timeline", {{"segs", static_cast<long long>(result.timeline.size())},
                                       {"nH", n.h},
                                       {"nM", n.m},
                                       {"nL", n.l},
                                       {"minutes", result.estimate_sec / 60.0}}));
    host.progress(1.0);
}

struct TrackChoice {
    int loudness = 0;
    int speech = 0;
};

// The chosen audio tracks, checked against the input's; nothing (with the error logged) when
// one names a track the input does not have.
std::optional<TrackChoice> chosen_tracks(JobHost& host, const std::string& input,
                                         const std::vector<media::AudioTrack>& tracks,
                                         std::string& error) {
    const auto [loudness, speech] = host.read([](ParameterModel& p) {
        return std::pair{track_number(p.text("loudness_track")).value_or(0),
                         track_number(p.text("speech_track")).value_or(0)};
    });
    for (const int n : {loudness, speech}) {
        if (n > static_cast<int>(tracks.size())) {
            error = missing_track_message(input, n, static_cast<int>(tracks.size()));
            host.log("[ERR] " + error);
            return std::nullopt;
        }
    }
    return TrackChoice{loudness, speech};
}

// What the cache holds of the recording for the measurement settings of the moment; nothing
// when the cache is off or the file cannot be read.
Source cached_source(JobHost& host, const std::string& input, double duration,
                     const TrackChoice& tracks, const std::string& recording,
                     std::string& identity) {
    struct Read {
        bool use;
        double step, window;
        long long fps;
    };
    const Read r = host.read([](ParameterModel& p) {
        return Read{p.boolean("use_cache"), p.real("audio_step"), p.real("window_sec"),
                    p.integer("motion_fps")};
    });
    Source src{input, duration, {}, r.step, r.fps, tracks.loudness, tracks.speech};
    src.thumb_step = r.window;
    identity = r.use ? recording : std::string();
    if (!identity.empty()) {
        src.cached =
            AnalysisCache::user().find(identity, r.step, r.fps, tracks.loudness, tracks.speech);
    }
    return src;
}

std::optional<AnalysisResult> run(JobHost& host, std::string& error) {
    AnalysisResult result;
    const std::string input =
        host.read([](ParameterModel& p) { return paths::given_path(p.text("input_file")); });
    const media::StreamTiming timing = media::probe_stream_timing(input);
    const std::optional<double> duration = media::timeline_length(input, timing);
    if (!duration || *duration == 0.0) {
        error = i18n::tr("log_err_duration");
        host.log(error);
        return std::nullopt;
    }
    result.duration = *duration;
    result.identity = recording_identity(input);
    host.log(i18n::tr("log_duration", {{"minutes", *duration / 60.0}}));
    host.progress(kAfterDuration);

    result.tracks = media::probe_audio_tracks(input);
    const std::optional<TrackChoice> tracks = chosen_tracks(host, input, result.tracks, error);
    if (!tracks) return std::nullopt;

    std::string identity;
    Source src = cached_source(host, input, *duration, *tracks, result.identity, identity);
    src.timing = &timing;
    const std::string chosen =
        host.read([](ParameterModel& p) { return p.text("speech_detector"); });
    std::optional<analysis::VoiceDetector> detector = open_voice_model(host, chosen);
    if (detector) src.voice = &*detector;
    if (detector && tracks->speech == 0 && result.tracks.size() > 1) {
        HeardTrack heard = listen_to_each(host, input, *detector, timing, src.step);
        src.heard = std::move(heard.series);
        src.heard_track = heard.track;
    }
    const bool fast = host.read([](ParameterModel& p) { return p.boolean("fast_mode"); });
    std::optional<Measurements> measured =
        fast ? collect_in_one_pass(host, src) : collect_in_four_passes(host, src);
    if (!measured) return std::nullopt;
    measured->duration = *duration;
    measured->speech_detector = chosen;
    measured->voice_unavailable = chosen == "voice" && !detector;
    measured->voice_track = src.heard_track;
    measured->rate_num = timing.rate_num;
    measured->rate_den = timing.rate_den;
    measured->picture_frames = media::picture_frames(timing);
    // Kept for the next analysis (unless it all came from there, or the file changed meanwhile).
    const bool all_cached = src.cached.complete() && (!src.voice || src.cached.voice);
    if (!identity.empty() && !all_cached && identity == recording_identity(input))
        AnalysisCache::user().store(identity, *measured);
    result.windows = score(host, *measured);
    result.measured = std::move(*measured);
    fit_or_classify(host, result);
    summarise(host, result);
    return result;
}

}  // namespace

AnalysisOutcome _analyze_worker(JobHost& host) {
    AnalysisOutcome outcome;
    try {
        outcome.result = run(host, outcome.error);
    } catch (const std::exception& e) {
        outcome.error = i18n::tr("log_err_unknown", {{"msg", std::string(e.what())}});
        host.log(outcome.error);
    } catch (...) {
        outcome.error = i18n::tr("log_err_unknown", {{"msg", std::string("unknown")}});
        host.log(outcome.error);
    }
    return outcome;
}

}  // namespace brelvik::core
