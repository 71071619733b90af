/*
 * Turns a recording into scored windows, a timeline and an output estimate. The stages run in a
 * fixed order because each feeds the next: length, chat log, audio tracks, cached series and voice
 * model, measurement, scoring, classification, summary. Parameters are fetched through host.read,
 * since the parameter model may be touched only where the host allows it. A stage that refuses its
 * input fills the shared Failure and returns nothing; a stopped measurement returns nothing and
 * leaves Failure empty, which is how the caller tells the two apart. Exceptions from any stage are
 * caught at the outermost function and become a Failure too.
 */
#include "analysis_job.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "analysis/chat_log.h"
#include "analysis/filters.h"
#include "analysis/one_pass.h"
#include "analysis/signals.h"
#include "analysis/voice.h"
#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "measure.h"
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

// The bar is set to kAfterSignals here because neither way of measuring is sure to reach it: the
// four passes last report kAfterMotion, and the one pass reports in steps and may end just short.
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
    // result.measured must be filled by now: the frame rate, kept as a fraction, and the frame
    // count come from the recording and not from the parameters.
    scoring::FitSettings fit = host.read(fit_settings);
    fit.rate_num = result.measured.rate_num;
    fit.rate_den = result.measured.rate_den;
    fit.source_frames = result.measured.picture_frames;
    // The windows are moved into the fit and come back with the plan on the next line, so
    // result.windows must not be used in between.
    scoring::Plan plan = scoring::fit_windows(std::move(result.windows), result.duration, fit);
    result.windows = std::move(plan.windows);
    result.hi_top_pct = plan.hi_pct;
    result.mid_top_pct = plan.mid_pct;
    result.timeline = std::move(plan.timeline);
    result.marks = fit.marks;
    if (fit.auto_fit) {
        // on_ui waits until the call has run, so capturing the local plan by reference is sound.
        // With auto-fit off, the percentages in the model stay as they were set.
        host.on_ui([&] { host.params().set_fitted(plan.hi_pct, plan.mid_pct); });
    }
    // A later build takes this stored copy through timeline_for_build, so it has to be handed over
    // even when nothing was fitted.
    host.store_timeline(result.timeline);
    if (fit.auto_fit) {
        host.log(i18n::tr("log_autofit", {{"hi_pct", static_cast<long long>(plan.hi_pct)},
                                          {"mid_pct", static_cast<long long>(plan.mid_pct)},
                                          {"minutes", plan.estimate / 60.0}}));
        // Missing the target does not fail the analysis: the plan that was found stays in the
        // result and only the log tells of it.
        if (!plan.target_reached) {
            host.log(i18n::tr("log_autofit_unreachable", {{"target", fit.target_sec / 60.0},
                                                          {"minutes", plan.estimate / 60.0}}));
        }
    }
}

// The estimate and the timeline line. The speeds and behaviours are read again: they may have
// changed meanwhile.
void summarise(JobHost& host, AnalysisResult& result) {
    // With changed speeds this estimate can differ from the one auto-fit logged just before,
    // though the timeline is the same.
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
    // 0 means the track is picked automatically; other numbers count the input's tracks from 1.
    int loudness = 0;
    int speech = 0;
};

// The chosen audio tracks, checked against the input's; nothing (with the error logged) when
// one names a track the input does not have.
std::optional<TrackChoice> chosen_tracks(JobHost& host, const std::string& input,
                                         const std::vector<media::AudioTrack>& tracks,
                                         Failure& failure) {
    // Both texts are read in one hop, so they belong to the same moment. Text that gives no track
    // number becomes 0, the automatic choice.
    const auto [loudness, speech] = host.read([](ParameterModel& p) {
        return std::pair{track_number(p.text("loudness_track")).value_or(0),
                         track_number(p.text("speech_track")).value_or(0)};
    });
    // With two tracks, 2 passes and 3 is refused. 0 passes whatever the count, even for an input
    // without sound.
    for (const int n : {loudness, speech}) {
        if (n > static_cast<int>(tracks.size())) {
            failure = missing_track(input, n, static_cast<int>(tracks.size()));
            host.log(i18n::tr("log_err_unknown", {{"msg", i18n::tr(failure)}}));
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
    // One hop reads all four values, so the cache is searched with settings that were in force
    // together.
    struct Read {
        bool use;
        double step, window;
        long long fps;
    };
    const Read r = host.read([](ParameterModel& p) {
        return Read{p.boolean("use_cache"), p.real("audio_step"), p.real("window_sec"),
                    p.integer("motion_fps")};
    });
    // Source keeps a reference to input, so the caller's string must outlive it. Step and rate are
    // stored beside the series so that each stage can compare them with its own later reading.
    Source src{input, duration, {}, r.step, r.fps, tracks.loudness, tracks.speech};
    src.thumb_step = r.window;
    // An empty identity stands for "no cache" from here on: it skips the lookup below and, back in
    // run, the store as well.
    identity = r.use ? recording : std::string();
    if (!identity.empty()) {
        src.cached = host.cache().find(identity, r.step, r.fps, tracks.loudness, tracks.speech);
    }
    return src;
}

// The chat log of the recording: the one chosen, else one of the same name beside it that reads
// as a chat log. A chosen log that cannot be read, or whose times lie outside the recording, ends
// the analysis before it measures anything; nothing when there is none.
std::optional<ChatSeries> read_chat(JobHost& host, const std::string& input, double duration,
                                    Failure& failure, bool& refused) {
    struct Read {
        std::string chosen, words;
        double step;
        bool find;
    };
    const Read r = host.read([](ParameterModel& p) {
        return Read{paths::given_path(text::trim(p.text("chat_file"))), p.text("chat_words"),
                    p.real("audio_step"), p.boolean("chat_find")};
    });
    // An empty return has two meanings, and this flag separates them: no chat log at all, with
    // which the analysis goes on, or a refused one, which ends it.
    refused = false;
    analysis::ChatLog log;
    std::string path = r.chosen;
    if (!path.empty()) {
        Failure why = analysis::read_chat_log(path, log);
        // The times are checked only once the log has been read; a Failure that tests false means
        // success.
        if (!why) why = analysis::check_chat_times(path, log, duration);
        if (why) {
            failure = std::move(why);
            host.log(i18n::tr("log_err_unknown", {{"msg", i18n::tr(failure)}}));
            refused = true;
            return std::nullopt;
        }
    } else if (r.find) {
        // Candidates are tried in the order given and the first that passes both tests wins.
        // Failures here are not logged, because nobody chose these files.
        for (const std::string& candidate : analysis::chat_log_candidates(input)) {
            if (!paths::is_file(candidate)) continue;
            if (!analysis::read_chat_log(candidate, log) &&
                !analysis::check_chat_times(candidate, log, duration)) {
                path = candidate;
                break;
            }
        }
        if (path.empty()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    host.log(i18n::tr("log_chat",
                      {{"path", path}, {"messages", static_cast<long long>(log.messages.size())}}));
    return analysis::chat_series(log, duration, r.step, r.words, path);
}

std::optional<AnalysisResult> run(JobHost& host, Failure& failure) {
    AnalysisResult result;
    const std::string input =
        host.read([](ParameterModel& p) { return paths::given_path(p.text("input_file")); });
    // Probed once and shared: Source points at this local, so it has to live until measuring is
    // over.
    const media::StreamTiming timing = media::probe_stream_timing(input);
    const std::optional<double> duration = media::timeline_length(input, timing);
    // A zero length is refused along with an unknown one; the progress of the one pass divides by
    // it.
    if (!duration || *duration == 0.0) {
        failure = Failure{"err_duration"};
        host.log(i18n::tr("log_err_duration"));
        return std::nullopt;
    }
    result.duration = *duration;
    result.identity = recording_identity(input);
    host.log(i18n::tr("log_duration", {{"minutes", *duration / 60.0}}));
    bool chat_refused = false;
    // Done before the slow stages, so that a bad chat log is reported at once.
    std::optional<ChatSeries> chat = read_chat(host, input, *duration, failure, chat_refused);
    if (chat_refused) return std::nullopt;
    host.progress(kAfterDuration);

    result.tracks = media::probe_audio_tracks(input);
    const std::optional<TrackChoice> tracks = chosen_tracks(host, input, result.tracks, failure);
    if (!tracks) return std::nullopt;

    std::string identity;
    Source src = cached_source(host, input, *duration, *tracks, result.identity, identity);
    src.timing = &timing;
    const std::string chosen =
        host.read([](ParameterModel& p) { return p.text("speech_detector"); });
    std::optional<analysis::VoiceDetector> detector = open_voice_model(host, chosen);
    // Source points into the optional, so the detector must be neither moved nor reset while src
    // is in use.
    if (detector) src.voice = &*detector;
    // Listening to every track pays only when the choice is open: speech on automatic and more
    // than one track. The series heard here is kept in src so that it need not be made again.
    if (detector && tracks->speech == 0 && result.tracks.size() > 1) {
        HeardTrack heard = listen_to_each(host, input, *detector, timing, src.step);
        src.heard = std::move(heard.series);
        src.heard_track = heard.track;
    }
    const bool fast = host.read([](ParameterModel& p) { return p.boolean("fast_mode"); });
    std::optional<Measurements> measured =
        fast ? collect_in_one_pass(host, src) : collect_in_four_passes(host, src);
    // failure is left untouched here, so the outcome reads as stopped.
    if (!measured) return std::nullopt;
    measured->duration = *duration;
    measured->speech_detector = chosen;
    // Records that the voice detector was asked for but could not be opened.
    measured->voice_unavailable = chosen == "voice" && !detector;
    measured->voice_track = src.heard_track;
    measured->rate_num = timing.rate_num;
    measured->rate_den = timing.rate_den;
    measured->picture_frames = media::picture_frames(timing);
    if (chat) measured->chat = std::move(*chat);
    // Kept for the next analysis (unless it all came from there, or the file changed meanwhile).
    const bool all_cached = src.cached.complete() && (!src.voice || src.cached.voice);
    // The identity is taken again and compared with the one from the start, so series of a file
    // that changed during the analysis are not stored under the old identity.
    if (!identity.empty() && !all_cached && identity == recording_identity(input))
        host.cache().store(identity, *measured);
    // Scoring comes before the move below, which empties measured; the two steps after it read the
    // rate and frame count from result.measured.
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
        // run writes its Failure straight into the outcome, and the handlers below overwrite it if
        // an exception ends the job.
        outcome.result = run(host, outcome.failure);
    } catch (const std::exception& e) {
        outcome.failure = said(e.what());
        host.log(i18n::tr("log_err_unknown", {{"msg", i18n::tr(outcome.failure)}}));
    } catch (...) {
        outcome.failure = said("unknown");
        host.log(i18n::tr("log_err_unknown", {{"msg", i18n::tr(outcome.failure)}}));
    }
    return outcome;
}

}  // namespace brelvik::core
