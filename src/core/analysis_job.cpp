#include "analysis_job.h"

#include <exception>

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

struct FitParams {
    double min_seg, speed_h, speed_m, speed_l;
    std::string behavior_m, behavior_l;
};

FitParams read_fit(JobHost& host) {
    return host.read([](ParameterModel& p) {
        return FitParams{p.real("min_seg"),     p.real("speed_h"),      p.real("speed_m"),
                         p.real("speed_l"),     p.text("behavior_m"),   p.text("behavior_l")};
    });
}

std::optional<AnalysisResult> run(JobHost& host, std::string& error) {
    AnalysisResult result;
    const std::string input = host.read([](ParameterModel& p) { return text::trim(p.text("input_file")); });

    const std::optional<double> duration = media::ffprobe_duration(input);
    if (!duration || *duration == 0.0) {
        error = i18n::tr("log_err_duration");
        host.log(error);
        return std::nullopt;
    }
    result.duration = *duration;
    host.log(i18n::tr("log_duration", {{"minutes", *duration / 60.0}}));
    host.progress(0.05);

    LoudnessSeries audio, speech;
    MotionSeries motion;
    SceneCutList cuts;
    // The sound is measured on the recording's time line (a late start gets silence before
    // it), and from the track a build renders.
    const media::StreamTiming timing = media::probe_stream_timing(input);
    const analysis::AudioPlacement place{timing.audio_offset, timing.audio_streams > 1};
    if (host.read([](ParameterModel& p) { return p.boolean("fast_mode"); })) {
        // One decode for all four series; the bar follows the tool's position in the input.
        struct Read {
            double step, thresh;
            long long fps;
        };
        const Read r = host.read([](ParameterModel& p) {
            return Read{p.real("audio_step"), p.real("scene_thresh"), p.integer("motion_fps")};
        });
        host.log(i18n::tr("log_fast_analysis"));
        for (const char* key : {"log_audio_analyze", "log_speech_analyze", "log_motion_analyze",
                                "log_scene_analyze"}) {
            host.log(i18n::tr(key));
        }
        const media::StreamKinds kinds = media::probe_stream_kinds(input);
        double shown = 0.05;
        analysis::AllSignals all = analysis::analyze_all(
            input, kinds.audio, kinds.video, r.step, static_cast<int>(r.fps), r.thresh,
            [&](double t) {
                const double f = 0.05 + 0.65 * clamp(t / *duration, 0.0, 1.0);
                if (f >= shown + 0.005) {
                    shown = f;
                    host.progress(f);
                }
            },
            timing.audio_offset);
        if (host.stop_requested()) return std::nullopt;
        audio = std::move(all.audio);
        speech = std::move(all.speech);
        motion = std::move(all.motion);
        cuts = std::move(all.cuts);
    } else {
        host.log(i18n::tr("log_audio_analyze"));
        double step = host.read([](ParameterModel& p) { return p.real("audio_step"); });
        audio = analysis::analyze_audio_rms(input, step, 8000, place);
        if (host.stop_requested()) return std::nullopt;

        host.progress(0.18);
        host.log(i18n::tr("log_speech_analyze"));
        step = host.read([](ParameterModel& p) { return p.real("audio_step"); });
        speech = analysis::analyze_audio_speech_rms(input, step, 8000, 200, 3000, place);
        if (host.stop_requested()) return std::nullopt;

        host.progress(0.3);
        host.log(i18n::tr("log_motion_analyze"));
        const auto fps = host.read([](ParameterModel& p) { return p.integer("motion_fps"); });
        motion = analysis::analyze_motion(input, static_cast<int>(fps));
        if (host.stop_requested()) return std::nullopt;

        host.progress(0.55);
        host.log(i18n::tr("log_scene_analyze"));
        const double thresh = host.read([](ParameterModel& p) { return p.real("scene_thresh"); });
        cuts = analysis::analyze_scenes(input, thresh);
        if (host.stop_requested()) return std::nullopt;
    }

    host.progress(0.7);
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
    in.duration = *duration;
    in.audio = &audio;
    in.motion_samples = &motion;
    in.scene_cuts = &cuts;
    in.speech = &speech;
    result.windows = scoring::build_windows(in);
    host.progress(0.82);

    struct Choice {
        bool auto_fit;
        long long target_min, hi, mid;
    };
    const Choice choice = host.read([](ParameterModel& p) {
        return Choice{p.boolean("auto_fit"), p.integer("target_min"), p.integer("hi_top_pct"),
                      p.integer("mid_top_pct")};
    });
    if (choice.auto_fit) {
        const FitParams fit = read_fit(host);
        scoring::AutofitInput a;
        a.windows = &result.windows;
        a.dur = *duration;
        a.target_sec = static_cast<double>(choice.target_min) * 60.0;
        a.hi_pct_start = static_cast<double>(choice.hi);
        a.min_seg = fit.min_seg;
        a.speed_h = fit.speed_h;
        a.speed_m = fit.speed_m;
        a.speed_l = fit.speed_l;
        a.behavior_m = fit.behavior_m;
        a.behavior_l = fit.behavior_l;
        scoring::Candidate best = scoring::autotune_to_target(a);
        host.on_ui([&] {
            host.params().set_number("hi_top_pct", best.hi_pct);
            host.params().set_number("mid_top_pct", best.mid_pct);
        });
        result.hi_top_pct = best.hi_pct;
        result.mid_top_pct = best.mid_pct;
        result.timeline = std::move(best.timeline);
        host.store_timeline(result.timeline);
        host.log(i18n::tr("log_autofit", {{"hi_pct", static_cast<long long>(best.hi_pct)},
                                          {"mid_pct", static_cast<long long>(best.mid_pct)},
                                          {"minutes", best.estimate / 60.0}}));
    } else {
        const double min_seg = host.read([](ParameterModel& p) { return p.real("min_seg"); });
        result.hi_top_pct = static_cast<int>(choice.hi);
        result.mid_top_pct = static_cast<int>(choice.mid);
        result.timeline = scoring::windows_to_timeline(result.windows, *duration, result.hi_top_pct,
                                                       result.mid_top_pct, min_seg)
                              .timeline;
        host.store_timeline(result.timeline);
    }

    // The summary reads the speeds and behaviours again: they may have changed meanwhile.
    const FitParams est = read_fit(host);
    result.estimate_sec = scoring::estimate_output_duration(
        result.timeline, est.speed_h, est.speed_m, est.speed_l, est.behavior_m, est.behavior_l);
    long long n_h = 0, n_m = 0, n_l = 0;
    for (const Segment& s : result.timeline) {
        if (s.cls == SegmentClass::H) ++n_h;
        else if (s.cls == SegmentClass::M) ++n_m;
        else ++n_l;
    }
    host.log(i18n::tr("log_timeline", {{"segs", static_cast<long long>(result.timeline.size())},
                                       {"nH", n_h},
                                       {"nM", n_m},
                                       {"nL", n_l},
                                       {"minutes", result.estimate_sec / 60.0}}));
    host.progress(1.0);
    host.analysis_completed();
    return result;
}

}  // namespace

std::optional<AnalysisResult> _analyze_worker(JobHost& host) {
    std::optional<AnalysisResult> result;
    std::string error;
    try {
        result = run(host, error);
    } catch (const std::exception& e) {
        error = i18n::tr("log_err_unknown", {{"msg", std::string(e.what())}});
        host.log(error);
    } catch (...) {
        error = i18n::tr("log_err_unknown", {{"msg", std::string("unknown")}});
        host.log(error);
    }
    if (!result && !error.empty()) {
        try {
            host.analysis_failed(error);
        } catch (...) {
        }
    }
    const bool chain = host.take_build_request();
    host.end_analysis();
    if (result && chain) host.start_build_after_ending();
    return result;
}

}  // namespace brelvik::core
