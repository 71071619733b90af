/*
 * Runs one analysis on the worker thread, from the input path to a classified timeline and an
 * estimate of the output length. The four measured series come from a single decode or from four
 * separate passes; both ways fill the same Signals struct, so scoring and everything after it do
 * not depend on the mode. Settings are reached through host.read and host.on_ui, and the later
 * stages read theirs when they begin, so a value changed during a run applies to the stages still
 * to come. A stop travels back as an empty result without error text, while a failure carries a
 * message that has also been logged.
 */
#include "analysis_job.h"

#include <exception>

#include "analysis/filters.h"
#include "analysis/one_pass.h"
#include "analysis/signals.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "media/tools.h"
#include "scoring/autofit.h"
#include "scoring/timeline.h"
#include "scoring/window_scoring.h"

namespace brelvik::core {
namespace {

// Where the progress bar stands after each stage.
constexpr double kAfterDuration = 0.05;
// This value and the next two are reported only by the four passes. They have to rise from stage
// to stage, or the bar would jump back.
constexpr double kAfterLoudness = 0.18;
constexpr double kAfterSpeech = 0.3;
constexpr double kAfterMotion = 0.55;
constexpr double kAfterSignals = 0.7;  // also where the one pass ends
constexpr double kAfterScoring = 0.82;

// Scoring takes pointers into this struct, so it has to stay alive until the windows are built.
struct Signals {
    LoudnessSeries audio, speech;
    MotionSeries motion;
    SceneCutList cuts;
};

// The settings that decide how a classified timeline turns into output length. The auto-fit search
// and the final estimate both take them from here.
struct FitParams {
    double min_seg, speed_h, speed_m, speed_l;
    std::string behavior_m, behavior_l;
};

// Copies the values out of the model, so the worker computes on its own copy. The initialiser is
// positional: four doubles stand in a row, and swapping two of them would still compile.
FitParams read_fit(JobHost& host) {
    return host.read([](ParameterModel& p) {
        return FitParams{p.real("min_seg"), p.real("speed_h"),    p.real("speed_m"),
                         p.real("speed_l"), p.text("behavior_m"), p.text("behavior_l")};
    });
}

// Fast mode: one decode for all four series; the bar follows the tool's position in the input.
std::optional<Signals> collect_in_one_pass(JobHost& host, const std::string& input, double duration,
                                           const media::StreamTiming& timing) {
    struct Read {
        double step, thresh;
        long long fps;
    };
    // All settings are taken before the decode starts, because a single pass cannot pick up a
    // later change the way the four passes do.
    const Read r = host.read([](ParameterModel& p) {
        return Read{p.real("audio_step"), p.real("scene_thresh"), p.integer("motion_fps")};
    });
    host.log(i18n::tr("log_fast_analysis"));
    // All four lines appear at once, since the one decode measures the four series together.
    for (const char* key :
         {"log_audio_analyze", "log_speech_analyze", "log_motion_analyze", "log_scene_analyze"}) {
        host.log(i18n::tr(key));
    }
    // The last position reported to the bar; the callback compares against it to thin out its
    // reports.
    double shown = kAfterDuration;
    analysis::AllSignals all = analysis::analyze_all(
        input, timing.audio_streams > 0, timing.video_streams > 0, r.step, static_cast<int>(r.fps),
        r.thresh,
        [&](double t) {
            // Maps the position in the input onto the part of the bar between the two stages: half
            // way through, that is 0.05 + 0.65 * 0.5 = 0.375. The clamp holds the bar in that span
            // if the tool reports a time past the duration. run() refuses a zero duration, so the
            // division is defined.
            const double f =
                kAfterDuration + (kAfterSignals - kAfterDuration) * clamp(t / duration, 0.0, 1.0);
            // Reports only steps of at least half a percent, so at most about 130 calls reach the
            // host however often the tool reports.
            if (f >= shown + 0.005) {
                shown = f;
                host.progress(f);
            }
        },
        timing.audio_offset, analysis::SAMPLE_RATE);
    // The callback does not look at the stop request, so it is tested once the decode has
    // returned, and the series are dropped then.
    if (host.stop_requested()) return std::nullopt;
    return Signals{std::move(all.audio), std::move(all.speech), std::move(all.motion),
                   std::move(all.cuts)};
}

// The four passes one after the other, each announced, Stop tested after each.
std::optional<Signals> collect_in_four_passes(JobHost& host, const std::string& input,
                                              const media::StreamTiming& timing) {
    // The sound is measured on the recording's time line (a late start gets silence before
    // it), and from the track a build renders.
    const analysis::AudioPlacement place{timing.audio_offset, timing.audio_streams > 1};
    Signals s;
    host.log(i18n::tr("log_audio_analyze"));
    double step = host.read([](ParameterModel& p) { return p.real("audio_step"); });
    s.audio = analysis::analyze_audio_rms(input, step, analysis::SAMPLE_RATE, place);
    // An empty result with no error text is how a stop reaches run().
    if (host.stop_requested()) return std::nullopt;

    host.progress(kAfterLoudness);
    host.log(i18n::tr("log_speech_analyze"));
    // Read again on purpose: a step changed during the loudness pass applies to the speech pass,
    // so the two series can differ in step.
    step = host.read([](ParameterModel& p) { return p.real("audio_step"); });
    s.speech = analysis::analyze_audio_speech_rms(input, step, analysis::SAMPLE_RATE,
                                                  analysis::SPEECH_LOW_HZ, analysis::SPEECH_HIGH_HZ,
                                                  place);
    if (host.stop_requested()) return std::nullopt;

    host.progress(kAfterSpeech);
    host.log(i18n::tr("log_motion_analyze"));
    const auto fps = host.read([](ParameterModel& p) { return p.integer("motion_fps"); });
    s.motion = analysis::analyze_motion(input, static_cast<int>(fps));
    if (host.stop_requested()) return std::nullopt;

    host.progress(kAfterMotion);
    host.log(i18n::tr("log_scene_analyze"));
    const double thresh = host.read([](ParameterModel& p) { return p.real("scene_thresh"); });
    s.cuts = analysis::analyze_scenes(input, thresh);
    if (host.stop_requested()) return std::nullopt;
    return s;
}

// Copies the scoring settings in one read, then adds the duration and the series on the worker
// side and builds the windows.
std::vector<ScoreWindow> score(JobHost& host, const Signals& s, double duration) {
    host.progress(kAfterSignals);
    host.log(i18n::tr("log_scoring"));
    scoring::WindowScoringInput in = host.read([](ParameterModel& p) {
        scoring::WindowScoringInput w;
        w.window_sec = p.real("window_sec");
        w.w_voice = static_cast<double>(p.integer("w_voice"));
        w.w_motion = static_cast<double>(p.integer("w_motion"));
        w.w_scene = static_cast<double>(p.integer("w_scene"));
        w.voice_excite = p.real("voice_excite");
        w.speech_sens = p.real("_speech_sens");
        return w;
    });
    in.duration = duration;
    // Pointers, not copies: the series belong to the caller and are only lent for the
    // build_windows call.
    in.audio = &s.audio;
    in.motion_samples = &s.motion;
    in.scene_cuts = &s.cuts;
    in.speech = &s.speech;
    std::vector<ScoreWindow> windows = scoring::build_windows(in);
    host.progress(kAfterScoring);
    return windows;
}

// Auto-fits the percentages to the target (writing them back) or classifies with the set ones;
// stores the timeline.
void fit_or_classify(JobHost& host, AnalysisResult& result) {
    struct Choice {
        bool auto_fit;
        long long target_min, hi, mid;
    };
    // The mode and both percentages are taken together, so the branch below works with values read
    // at one moment.
    const Choice choice = host.read([](ParameterModel& p) {
        return Choice{p.boolean("auto_fit"), p.integer("target_min"), p.integer("hi_top_pct"),
                      p.integer("mid_top_pct")};
    });
    if (choice.auto_fit) {
        const FitParams fit = read_fit(host);
        scoring::AutofitInput a;
        a.windows = &result.windows;
        a.dur = result.duration;
        // The target is set in minutes, the search works in seconds: 90 becomes 5400.0.
        a.target_sec = static_cast<double>(choice.target_min) * 60.0;
        // Only the high percentage goes in, as a starting point. The middle one is not passed; it
        // comes back from the search.
        a.hi_pct_start = static_cast<double>(choice.hi);
        a.min_seg = fit.min_seg;
        a.speed_h = fit.speed_h;
        a.speed_m = fit.speed_m;
        a.speed_l = fit.speed_l;
        a.behavior_m = fit.behavior_m;
        a.behavior_l = fit.behavior_l;
        scoring::Candidate best = scoring::autotune_to_target(a);
        // The model is written through on_ui, not directly from the worker.
        host.on_ui([&] {
            host.params().set_number("hi_top_pct", best.hi_pct);
            host.params().set_number("mid_top_pct", best.mid_pct);
        });
        result.hi_top_pct = best.hi_pct;
        result.mid_top_pct = best.mid_pct;
        // Only the timeline is moved out of the candidate; its percentages and estimate are still
        // read for the log line below.
        result.timeline = std::move(best.timeline);
        host.store_timeline(result.timeline);
        host.log(i18n::tr("log_autofit", {{"hi_pct", static_cast<long long>(best.hi_pct)},
                                          {"mid_pct", static_cast<long long>(best.mid_pct)},
                                          {"minutes", best.estimate / 60.0}}));
    } else {
        const double min_seg = host.read([](ParameterModel& p) { return p.real("min_seg"); });
        // Without auto-fit the percentages are used as set, and the model is not written.
        result.hi_top_pct = static_cast<int>(choice.hi);
        result.mid_top_pct = static_cast<int>(choice.mid);
        result.timeline =
            scoring::windows_to_timeline(result.windows, result.duration, result.hi_top_pct,
                                         result.mid_top_pct, min_seg)
                .timeline;
        host.store_timeline(result.timeline);
    }
}

// The estimate and the timeline line. The speeds and behaviours are read again: they may have
// changed meanwhile.
void summarise(JobHost& host, AnalysisResult& result) {
    const FitParams est = read_fit(host);
    // Computed anew even after an auto-fit, so the figure logged here can differ from the auto-fit
    // line if a speed or behaviour changed in between.
    result.estimate_sec = scoring::estimate_output_duration(
        result.timeline, est.speed_h, est.speed_m, est.speed_l, est.behavior_m, est.behavior_l);
    const scoring::ClassCounts n = scoring::count_classes(result.timeline);
    host.log(i18n::tr("log_timeline", {{"segs", static_cast<long long>(result.timeline.size())},
                                       {"nH", n.h},
                                       {"nM", n.m},
                                       {"nL", n.l},
                                       {"minutes", result.estimate_sec / 60.0}}));
    host.progress(1.0);
}

// Returns nothing in two cases that the caller tells apart by the error: set when the duration
// cannot be read, left empty when the user stopped. The stages build on each other, so their order
// is fixed: scoring needs the series, fitting needs the windows, and the summary needs the
// timeline.
std::optional<AnalysisResult> run(JobHost& host, std::string& error) {
    AnalysisResult result;
    const std::string input =
        host.read([](ParameterModel& p) { return text::trim(p.text("input_file")); });
    const std::optional<double> duration = media::ffprobe_duration(input);
    // Zero is refused like a missing duration, because the progress of the one pass divides by it.
    if (!duration || *duration == 0.0) {
        error = i18n::tr("log_err_duration");
        host.log(error);
        return std::nullopt;
    }
    result.duration = *duration;
    host.log(i18n::tr("log_duration", {{"minutes", *duration / 60.0}}));
    host.progress(kAfterDuration);

    const media::StreamTiming timing = media::probe_stream_timing(input);
    const bool fast = host.read([](ParameterModel& p) { return p.boolean("fast_mode"); });
    const std::optional<Signals> signals = fast
                                               ? collect_in_one_pass(host, input, *duration, timing)
                                               : collect_in_four_passes(host, input, timing);
    // The collectors return nothing only after a stop, so no error is set here.
    if (!signals) return std::nullopt;
    result.windows = score(host, *signals, *duration);
    fit_or_classify(host, result);
    summarise(host, result);
    return result;
}

}  // namespace

// Turns an exception thrown by a stage into a logged message in the outcome, so that the front end
// handles it like an ordinary failure.
AnalysisOutcome _analyze_worker(JobHost& host) {
    AnalysisOutcome outcome;
    try {
        outcome.result = run(host, outcome.error);
    } catch (const std::exception& e) {
        outcome.error = i18n::tr("log_err_unknown", {{"msg", std::string(e.what())}});
        host.log(outcome.error);
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to show, so a fixed word
        // takes its place.
        outcome.error = i18n::tr("log_err_unknown", {{"msg", std::string("unknown")}});
        host.log(outcome.error);
    }
    return outcome;
}

}  // namespace brelvik::core
