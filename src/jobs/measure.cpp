/*
 * Gathers the measured series of a recording, either in one decode or in four separate passes.
 * Both ways collect facts about the source and the cache, have plan_measurements decide where each
 * series comes from, and then carry out that plan. Cached series count only while the settings
 * they were made with agree with those read now, so the callers add these facts themselves, and
 * the four passes plan again as later settings are read. While a pass runs, a watcher hands
 * partial series to the host. When Stop is seen, nothing is returned and the partial work is
 * dropped.
 */
#include "measure.h"

#include <chrono>
#include <functional>

#include "analysis/filters.h"
#include "analysis/one_pass.h"
#include "analysis/signals.h"
#include "common/numfmt.h"
#include "i18n/catalogue.h"
#include "measurement_plan.h"
#include "sound_tracks.h"

namespace brelvik::core {
namespace {

// Whether the speech track is the one the loudness is measured from.
bool same_track(const media::StreamTiming& timing, const Source& src) {
    // The resolved tracks are compared, not the choices: an automatic 0 and an explicit number can
    // still mean the same track.
    return placement_of(timing, src.loudness_track).track ==
           placement_of(timing, src.speech_track).track;
}

// The voice series of the speech track in a pass of its own.
VoiceSeries voice_pass(const Source& src, const analysis::AudioPlacement& place, double step) {
    // Dereferences src.voice, so the plan may ask for this pass only when a detector is set.
    return hear(src.input, *src.voice, place, step);
}

// What the plan is made from, before the settings of the moment are compared with the cache's.
MeasurementFacts facts_of(const Source& src, bool fast) {
    // The facts on cached loudness, speech and motion are left for the callers, as they depend on
    // a step or rate that may have changed since the cache was searched.
    const CachedSeries& c = src.cached;
    MeasurementFacts k;
    k.fast = fast;
    k.sound = src.timing->audio_streams > 0;
    k.same_choice = src.loudness_track == src.speech_track;
    k.same_stream = same_track(*src.timing, src);
    k.voice = src.voice != nullptr;
    k.heard = src.heard.has_value();
    k.cached_scenes = c.scenes.has_value();
    k.cached_voice = c.voice.has_value();
    k.cached_thumbnails = c.thumbnails.has_value();
    return k;
}

// Hands the series of a running pass to the host, about once a second (the first time as soon
// as there is something to show): the series complete so far (`base`) with the ones growing.
class SoFarShown {
  public:
    // Copies base, so later changes to the caller's measurements are not shown, but keeps
    // references to host and source, which must outlive it.
    SoFarShown(JobHost& host, const Source& src, const Measurements& base, bool scorable)
        : m_host(host), m_src(src), m_base(base), m_scorable(scorable) {}

    analysis::Watch watch() {
        // The callback captures this, so the object has to stay in place until the pass has ended.
        return [this](const analysis::SoFar& s) { look(s); };
    }

  private:
    static constexpr std::chrono::milliseconds kFirst{200};

    void look(const analysis::SoFar& s) {
        const auto now = std::chrono::steady_clock::now();
        const auto every = m_host.so_far_every();
        // The clock starts at construction. With a host interval of 1 s, the first look goes out
        // after 200 ms and later ones 1 s apart; an interval of 100 ms is used for the first look
        // as well.
        if (now - m_last < (m_shown ? every : std::min(every, kFirst))) return;
        MeasuredSoFar out{m_base, m_src.duration, m_scorable};
        Measurements& m = out.measured;
        const double picture_start = m_src.timing->picture_start;
        // Starts at the full length and shrinks to where the shorter of loudness and motion ends:
        // with loudness up to 90 s and motion up to 60 s, the stretch shown is 60 s. Speech, voice
        // and scenes do not shorten it.
        double reach = m_src.duration;
        const auto reaches = [&reach](double end) { reach = std::min(reach, end); };
        if (s.audio) {
            m.audio = *s.audio;
            reaches(m.audio.empty() ? 0.0 : m.audio.times.back());
        }
        if (s.speech) m.speech = *s.speech;
        if (s.voice) m.voice = *s.voice;
        // Motion and scenes arrive as functions, so their series are made only for a look that got
        // past the interval test above.
        if (s.motion) {
            m.motion = analysis::on_picture_clock(s.motion(), picture_start);
            reaches(m.motion.empty() ? 0.0 : m.motion.back().time);
        }
        if (s.scenes) m.scenes = analysis::on_picture_clock(s.scenes(), picture_start);
        // Nothing to show yet. m_last and m_shown stay as they are, so the next call tries again
        // without waiting.
        if (!(reach > 0.0)) return;
        m.duration = reach;
        m_host.show_so_far(out);
        m_last = now;
        m_shown = true;
    }

    JobHost& m_host;
    const Source& m_src;
    Measurements m_base;
    bool m_scorable;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// What the series of this recording are measured with, as far as the plan of what is measured
// so far needs it.
Measurements settings_of(const Source& src) {
    Measurements m;
    m.duration = src.duration;
    // Follows the detector really in use, not the parameter: when the voice model could not be
    // opened, this says "band".
    m.speech_detector = src.voice ? "voice" : "band";
    m.rate_num = src.timing->rate_num;
    m.rate_den = src.timing->rate_den;
    m.picture_frames = media::picture_frames(*src.timing);
    m.loudness_track = src.loudness_track;
    m.speech_track = src.speech_track;
    return m;
}

// The voice series the plan takes from elsewhere than a pass (already heard, or the cache).
void take_voice(const MeasurementPlan& plan, const Source& src, Measurements& m) {
    // Each dereference relies on the plan naming a source only when its series exists. For other
    // sources m.voice is left alone, to be filled by a pass.
    if (plan.voice == From::Heard) m.voice = *src.heard;
    if (plan.voice == From::Cache) m.voice = *src.cached.voice;
}

// The one decode of fast mode, for what the plan takes from it.
void decode_all(const Source& src, const MeasurementPlan& plan, double step, long long fps,
                const std::function<void(double)>& on_time, const analysis::Watch& watch,
                Measurements& m) {
    const media::StreamTiming& timing = *src.timing;
    const analysis::AudioPlacement place = placement_of(timing, src.loudness_track);
    std::optional<analysis::VoiceSeriesMaker> voice;
    // The decode carries the loudness track, so the voice series made along with it uses that
    // track's offset.
    if (plan.voice == From::OneDecode) voice.emplace(*src.voice, place.offset);
    analysis::AllSignals all =
        analysis::analyze_all({.path = src.input,
                               .with_audio = plan.loudness == From::OneDecode,
                               .with_video = timing.video_streams > 0,
                               .step_sec = step,
                               .fps = static_cast<int>(fps),
                               .floor = SCENE_FLOOR,
                               .track = src.loudness_track,
                               .audio_offset = place.offset,
                               .thumb_step = src.thumb_step},
                              on_time, voice ? &*voice : nullptr, &m.thumbnails, watch);
    // The series can be taken only after the decode has fed the maker all the sound.
    if (voice) m.voice = voice->take();
    // Loudness and speech are overwritten whatever the plan says, so passes of their own must run
    // after this function.
    m.audio = std::move(all.audio);
    m.speech = std::move(all.speech);
    m.motion = analysis::on_picture_clock(std::move(all.motion), timing.picture_start);
    m.scenes = analysis::on_picture_clock(std::move(all.scenes), timing.picture_start);
}

// The loudness pair and the voice in passes of their own, where the plan says so.
void sound_passes(const Source& src, const MeasurementPlan& plan, double step, Measurements& m) {
    // Loudness is placed by its own track, while speech and voice both follow the speech track.
    const auto place = [&](int chosen) { return placement_of(*src.timing, chosen); };
    if (plan.loudness == From::OwnPass) {
        m.audio = analysis::analyze_audio_rms(src.input, step, analysis::SAMPLE_RATE,
                                              place(src.loudness_track));
    }
    if (plan.speech == From::OwnPass) {
        m.speech = analysis::analyze_audio_speech_rms(
            src.input, step, analysis::SAMPLE_RATE, analysis::SPEECH_LOW_HZ,
            analysis::SPEECH_HIGH_HZ, place(src.speech_track));
    }
    if (plan.voice == From::OwnPass) m.voice = voice_pass(src, place(src.speech_track), step);
}

// The motion and scene stages of the four passes, each announced; false when Stop came.
bool picture_stages(JobHost& host, const Source& src, MeasurementFacts& facts, Measurements& s) {
    const CachedSeries& c = src.cached;
    host.log(i18n::tr("log_motion_analyze"));
    s.motion_fps = host.read([](ParameterModel& p) { return p.integer("motion_fps"); });
    // A series cached at 5 pictures a second is not used once the rate reads 10; the motion is
    // then measured again.
    facts.cached_motion = c.motion && s.motion_fps == src.fps;
    const MeasurementPlan plan = plan_measurements(facts);
    const double picture_start = src.timing->picture_start;
    // Must come before the watcher below, which copies s, so that cached pictures appear in what
    // is shown.
    if (plan.thumbnails == From::Cache) s.thumbnails = *c.thumbnails;
    // Not scorable: scenes are measured only after motion, so no plan can be made from this
    // stretch yet.
    SoFarShown shown(host, src, s, false);
    s.motion = plan.motion == From::Cache
                   ? *c.motion
                   : analysis::on_picture_clock(
                         analysis::analyze_motion(src.input, static_cast<int>(s.motion_fps),
                                                  &s.thumbnails, src.thumb_step, shown.watch()),
                         picture_start);
    // Tested after a cached series too, so Stop works the same whether or not a tool ran.
    if (host.stop_requested()) return false;

    host.progress(kAfterMotion);
    host.log(i18n::tr("log_scene_analyze"));
    s.scenes = plan.scenes == From::Cache
                   ? *c.scenes
                   : analysis::on_picture_clock(analysis::analyze_scenes(src.input), picture_start);
    return !host.stop_requested();
}

}  // namespace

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
        // Maps the position in the input onto the bar: halfway through, 0.05 + 0.65 * 0.5 gives
        // 0.375. The clamp holds the bar at 0.7 if the tool reports a time past the end.
        const double f =
            kAfterDuration + (kAfterSignals - kAfterDuration) * clamp(t / src.duration, 0.0, 1.0);
        // Moves the bar only in steps of at least half a percent, which spares the host a call for
        // every reported position.
        if (f >= shown + 0.005) {
            shown = f;
            host.progress(f);
        }
    };
    const CachedSeries& c = src.cached;
    MeasurementFacts facts = facts_of(src, true);
    facts.cached_loudness = c.audio && r.step == src.step;
    facts.cached_motion = c.motion && r.fps == src.fps;
    const MeasurementPlan plan = plan_measurements(facts);
    Measurements m;
    m.audio_step = r.step;
    m.motion_fps = r.fps;
    take_voice(plan, src, m);
    // Motion decides the branch: when it has to be decoded, the single decode runs; otherwise the
    // series come from the cache and scenes, if missing, from a pass of their own.
    if (plan.motion == From::OneDecode) {
        Measurements base = settings_of(src);
        base.audio_step = r.step;
        base.motion_fps = r.fps;
        // Loudness that the decode does not deliver is shown from the cache, so the partial series
        // still has it.
        if (plan.loudness != From::OneDecode && c.audio) base.audio = *c.audio;
        if (plan.loudness != From::OneDecode && c.speech) base.speech = *c.speech;
        base.voice = m.voice;
        SoFarShown shown(host, src, base, true);
        decode_all(src, plan, r.step, r.fps, on_time, shown.watch(), m);
    } else {
        // These three are dereferenced untested, so the plan may leave out the decode only when
        // the cache holds all of them.
        m.audio = *c.audio;
        m.speech = *c.speech;
        m.motion = *c.motion;
        if (plan.thumbnails == From::Cache) m.thumbnails = *c.thumbnails;
        m.scenes = plan.scenes == From::Cache
                       ? *c.scenes
                       : analysis::on_picture_clock(analysis::analyze_scenes(src.input),
                                                    src.timing->picture_start);
    }
    // Runs after both branches because it replaces the loudness, speech or voice series that the
    // plan gives to separate passes.
    sound_passes(src, plan, r.step, m);
    // Without a decode nothing has moved the bar, so it is sent to the end of this stage in one
    // step.
    if (plan.motion != From::OneDecode) on_time(src.duration);
    m.loudness_track = src.loudness_track;
    m.speech_track = src.speech_track;
    // Stop is tested once here, after all the work; what was measured is then discarded.
    if (host.stop_requested()) return std::nullopt;
    return m;
}

std::optional<Measurements> collect_in_four_passes(JobHost& host, const Source& src) {
    const CachedSeries& c = src.cached;
    Measurements s;
    s.loudness_track = src.loudness_track;
    s.speech_track = src.speech_track;
    host.log(i18n::tr("log_audio_analyze"));
    s.audio_step = host.read([](ParameterModel& p) { return p.real("audio_step"); });
    MeasurementFacts facts = facts_of(src, false);
    // Speech is assumed to follow loudness for this first plan; its own fact is set again when its
    // stage reads the step.
    facts.cached_loudness = facts.cached_speech = c.audio && s.audio_step == src.step;
    MeasurementPlan plan = plan_measurements(facts);
    take_voice(plan, src, s);
    std::optional<analysis::VoiceSeriesMaker> voice;
    const analysis::AudioPlacement place = placement_of(*src.timing, src.loudness_track);
    // When the plan lets voice ride along with the loudness pass, the maker listens to that pass
    // and saves a decode.
    if (plan.voice == From::LoudnessPass) voice.emplace(*src.voice, place.offset);
    Measurements base = settings_of(src);
    base.audio_step = s.audio_step;
    SoFarShown shown(host, src, base, false);
    s.audio = plan.loudness == From::Cache
                  ? *c.audio
                  : analysis::analyze_audio_rms(src.input, s.audio_step, analysis::SAMPLE_RATE,
                                                place, voice ? &*voice : nullptr, shown.watch());
    if (voice) s.voice = voice->take();
    if (host.stop_requested()) return std::nullopt;

    host.progress(kAfterLoudness);
    host.log(i18n::tr("log_speech_analyze"));
    const double step = host.read([](ParameterModel& p) { return p.real("audio_step"); });
    // Speech comes from the cache only if loudness did and the step still agrees. With 0.5 cached
    // and used for loudness, a change to 1.0 makes this false, and speech is measured at 1.0.
    facts.cached_speech = facts.cached_loudness && step == src.step;
    plan = plan_measurements(facts);
    // Both loudness series count as made with one step only when they were.
    if (step != s.audio_step) s.audio_step = 0.0;
    if (plan.speech == From::Cache) s.speech = *c.speech;
    // Without this, sound_passes would measure the loudness a second time, as the new plan may
    // still give it a pass of its own.
    plan.loudness = From::Nothing;  // measured above
    sound_passes(src, plan, step, s);
    if (host.stop_requested()) return std::nullopt;

    host.progress(kAfterSpeech);
    // The same facts go on, so the picture stages need to add only whether the cached motion still
    // fits.
    if (!picture_stages(host, src, facts, s)) return std::nullopt;
    return s;
}

}  // namespace brelvik::core
