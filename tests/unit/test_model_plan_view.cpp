// The texts of the timeline strip: lengths, totals per class and the moment under the pointer,
// and the plan made again from kept series.
#include <gtest/gtest.h>

#include "i18n/catalogue.h"
#include "model/parameters.h"
#include "model/plan_settings.h"
#include "model/plan_view.h"
#include "scoring/autofit.h"
#include "scoring/timeline.h"
#include "scoring/window_scoring.h"

using namespace brelvik;
using C = SegmentClass;

namespace {

// The view keeps a pointer to the plan, so the plan must outlive it. That is why the tests hold
// the plan in a local variable instead of passing a temporary.
core::PlanView view_of(const scoring::Plan& plan, const char* beh_m = "Speed",
                       const char* beh_l = "Cut") {
    core::PlanView v;
    v.plan = &plan;
    v.fit.speeds.speed_h = 1.0;
    v.fit.speeds.speed_m = 3.0;
    v.fit.speeds.speed_l = 6.0;
    v.fit.speeds.behavior_m = brelvik::scoring::behavior_of(beh_m);
    v.fit.speeds.behavior_l = brelvik::scoring::behavior_of(beh_l);
    v.audio_m = brelvik::scoring::audio_mode_of("Speed");
    v.audio_l = brelvik::scoring::audio_mode_of("Speed");
    return v;
}

// Five segments cover 1500 seconds without a gap, one of them marked as speech. The 300 windows of
// 5 seconds score i / 300, so the score expected at a moment can be worked out from its time.
scoring::Plan sample_plan() {
    scoring::Plan p;
    p.timeline = {{0, 250, C::H, false},
                  {250, 612, C::M, false},
                  {612, 1372, C::L, false},
                  {1372, 1497, C::H, true},
                  {1497, 1500, C::M, false}};
    for (int i = 0; i < 300; ++i) p.windows.push_back({i * 5.0, i * 5.0 + 5.0, i / 300.0, false});
    // The 250 seconds of H and the 125 of speech play at 1×, the 362 + 3 seconds of M at 3×, and
    // the cut L adds nothing: about 496.7 seconds.
    p.estimate = 250 + 365 / 3.0 + 125;
    return p;
}

}  // namespace

TEST(PlanView, clock_text_switches_to_hours_from_an_hour) {
    // Seconds are rounded before they are split up, so 59.6 becomes 1:00 and not 0:60, while
    // 3599.4 stays below the hour. Negative input shows as 0:00.
    const std::pair<double, const char*> cases[] = {{0, "0:00"},
                                                    {59.4, "0:59"},
                                                    {59.6, "1:00"},
                                                    {754, "12:34"},
                                                    {3599.4, "59:59"},
                                                    {3600, "1:00:00"},
                                                    {6 * 3600 + 62, "6:01:02"},
                                                    {-3, "0:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(core::clock_text(seconds), text) << seconds;
}

TEST(PlanView, lengths_and_totals_say_what_becomes_of_each_class) {
    i18n::set_lang("en");
    const scoring::Plan plan = sample_plan();
    // 1500 seconds are 25:00, and the estimate of 496.7 rounds to 497, which is 8:17.
    EXPECT_EQ(core::lengths_line(view_of(plan)), "25:00 → 8:17");
    // Speech is totalled apart from H: 250 seconds give 4:10, and the speech segment's 125 give
    // 2:05. Cut L still shows its source length, 760 seconds or 12:40.
    EXPECT_EQ(core::totals_line(view_of(plan)),
              "H 4:10 · M 6:05 (3×) · L 12:40 (cut) · speech 2:05");
    EXPECT_EQ(core::totals_line(view_of(plan, "cut", "Speed")),
              "H 4:10 · M 6:05 (cut) · L 12:40 (6×) · speech 2:05");
    i18n::set_lang("de");
    EXPECT_EQ(core::totals_line(view_of(plan)),
              "H 4:10 · M 6:05 (3×) · L 12:40 (geschnitten) · Sprache 2:05");
    i18n::set_lang("en");
}

TEST(PlanView, a_moment_is_described_by_its_class_score_and_fate) {
    i18n::set_lang("en");
    const scoring::Plan plan = sample_plan();
    core::PlanView v = view_of(plan);
    // Second 100 falls in window 20, and 20 / 300 shows as 0.07. In the same way 1400 leads to
    // window 280 and 0.93, and 700 to window 140 and 0.47.
    EXPECT_EQ(core::describe_moment(v, 100.0), "1:40 · Highlight · score 0.07\nplays at 1×");
    EXPECT_EQ(core::describe_moment(v, 1400.0),
              "23:20 · Highlight (speech) · score 0.93\nplays at 1×");
    EXPECT_EQ(core::describe_moment(v, 700.0), "11:40 · Low · score 0.47\ncut from the output");
    v.audio_m = brelvik::scoring::audio_mode_of("Mute");
    EXPECT_EQ(core::describe_moment(v, 300.0), "5:00 · Mid · score 0.20\nplays at 3×, muted");
    // With music on, the same muted segment is described by what replaces its sound, not as muted.
    v.music = true;
    EXPECT_EQ(core::describe_moment(v, 300.0),
              "5:00 · Mid · score 0.20\nplays at 3×, music instead of its sound");
    // The end of the recording still belongs to the last segment and window, whose 299 / 300 shows
    // as 1.00. Moments past the end or before the start give an empty text.
    EXPECT_EQ(core::describe_moment(v, 1500.0),
              "25:00 · Mid · score 1.00\nplays at 3×, music instead of its sound");
    EXPECT_EQ(core::describe_moment(v, 1500.5), "");
    EXPECT_EQ(core::describe_moment(v, -1.0), "");
}

// The plan made from kept series with the model's settings is the analysis's own: same windows,
// same percentages from the auto-fit, same timeline and estimate.
TEST(PlanView, the_plan_from_kept_series_is_the_analysis_plan) {
    Measurements m;
    m.duration = 600.0;
    // Integer division turns the index into blocks: the audio is loud for 37 samples, or 9.25
    // seconds, out of every 185. Speech and motion use other block lengths, so the loud and quiet
    // stretches meet in changing combinations.
    for (int i = 0; i < 2400; ++i) {
        const double t = i * 0.25;
        m.audio.times.push_back(t);
        m.audio.rms.push_back(0.02 + 0.2 * ((i / 37) % 5 == 0));
        m.audio.peak.push_back(0.5);
        m.speech.times.push_back(t);
        m.speech.rms.push_back(0.01 + 0.1 * ((i / 53) % 7 == 0));
        m.speech.peak.push_back(0.2);
    }
    for (int i = 0; i < 1200; ++i) m.motion.push_back({i * 0.5, 5.0 + 20.0 * ((i / 31) % 3 == 0)});
    // Each entry is a time and a strength. The cut at 100.0 has 0.2 and falls below the threshold
    // of 0.35, so it is missing from the list built by hand below; the one at 333.0 just passes
    // with 0.36.
    m.scenes = {{12.0, 0.4}, {100.0, 0.2}, {140.5, 0.9}, {333.0, 0.36}, {401.25, 0.5}};

    core::ParameterModel p;
    p.set_number("target_min", 3);
    const scoring::Plan plan =
        scoring::make_plan(m, core::score_settings(p), core::fit_settings(p));

    // The input is filled by hand from the parameters instead of through score_settings, so a
    // setting lost or swapped there shows up as different windows. It holds pointers, so the
    // series and cuts must live until build_windows has run.
    scoring::WindowScoringInput in;
    in.duration = m.duration;
    in.window_sec = p.real("window_sec");
    in.audio = &m.audio;
    in.speech = &m.speech;
    in.motion_samples = &m.motion;
    const SceneCutList cuts = {12.0, 140.5, 333.0, 401.25};  // above the default 0.35
    in.scene_cuts = &cuts;
    in.w_voice = static_cast<double>(p.integer("w_voice"));
    in.w_motion = static_cast<double>(p.integer("w_motion"));
    in.w_scene = static_cast<double>(p.integer("w_scene"));
    in.voice_excite = p.real("voice_excite");
    in.speech_sens = p.real("_speech_sens");
    const auto windows = scoring::build_windows(in);
    EXPECT_EQ(plan.windows, windows);

    scoring::FitSettings a;
    // The target is a parameter in minutes but a fit setting in seconds: 3 × 60 = 180.
    a.target_sec = 180.0;
    a.hi_pct = static_cast<int>(p.integer("hi_top_pct"));
    a.min_seg = p.real("min_seg");
    a.speeds.speed_h = p.real("speed_h");
    a.speeds.speed_m = p.real("speed_m");
    a.speeds.speed_l = p.real("speed_l");
    a.speeds.behavior_m = brelvik::scoring::behavior_of(p.text("behavior_m"));
    a.speeds.behavior_l = brelvik::scoring::behavior_of(p.text("behavior_l"));
    const scoring::Candidate best = scoring::autotune_to_target(windows, m.duration, a);
    EXPECT_EQ(plan.hi_pct, best.hi_pct);
    EXPECT_EQ(plan.mid_pct, best.mid_pct);
    EXPECT_EQ(plan.timeline, best.timeline);
    EXPECT_DOUBLE_EQ(plan.estimate, best.estimate);

    // Without the auto-fit the percentages are used as they were set. The windows from above can
    // be reused, since the switch affects only how they are cut into classes.
    p.set_bool("auto_fit", false);
    const scoring::Plan plain =
        scoring::make_plan(m, core::score_settings(p), core::fit_settings(p));
    EXPECT_EQ(plain.timeline, scoring::windows_to_timeline(
                                  windows, m.duration, static_cast<int>(p.integer("hi_top_pct")),
                                  static_cast<int>(p.integer("mid_top_pct")), p.real("min_seg"))
                                  .timeline);
}

namespace {

// Another value the parameter can hold: the next code, the other truth value, a step up.
core::ParamValue another_value(const core::ParamInfo& p, const core::ParamValue& now) {
    if (const auto* b = std::get_if<bool>(&now)) return !*b;
    if (const auto* d = std::get_if<double>(&now)) {
        // A parameter without a step still has to move: adding 0 would leave it unchanged, and the
        // test below would miss that the plan depends on it.
        const double step = p.range.step > 0 ? p.range.step : 0.1;
        return *d + step;
    }
    const std::string& text = std::get<std::string>(now);
    // Taking the other end of the list when the first code is already set makes the value differ,
    // provided that the list's ends are not the same.
    if (!p.codes.empty()) return p.codes.front() == text ? p.codes.back() : p.codes.front();
    if (core::is_track_choice(p.name)) return std::string("2");
    if (!p.choices.empty()) return p.choices.front() == text ? p.choices.back() : p.choices.front();
    return text + "x.mp3";
}

// Everything the strip plans and draws from, as read from the model.
struct PlanInputs {
    scoring::ScoreSettings score;
    core::PlanView view;
    bool measured = false;

    explicit PlanInputs(const core::ParameterModel& m, const Measurements& series)
        : score(core::score_settings(m)),
          view(core::view_settings(m)),
          measured(core::measured_with(m, series)) {}
    // Compares what the settings produce and leaves out the view's plan pointer, which is no
    // setting.
    bool operator==(const PlanInputs& o) const {
        return score == o.score && view.fit == o.view.fit && view.audio_m == o.view.audio_m &&
               view.audio_l == o.view.audio_l && view.music == o.view.music &&
               view.basic == o.view.basic && measured == o.measured;
    }
};

}  // namespace

// The strip plans again when a parameter marked as one the plan depends on changes; a parameter
// that a plan reader reads but the table does not mark would leave the strip behind.
TEST(PlanInputs, every_parameter_a_plan_reader_reads_is_marked_as_one_the_plan_depends_on) {
    const core::ParameterModel defaults;
    Measurements series;
    // The series carry the defaults' own step, rate and detector, so a parameter that alters one
    // of these can show up as a change in measured.
    series.audio_step = defaults.real("audio_step");
    series.motion_fps = defaults.integer("motion_fps");
    series.speech_detector = defaults.text("speech_detector");
    const PlanInputs before(defaults, series);
    std::vector<std::string> read;
    for (const core::ParamInfo& p : core::parameter_table()) {
        // A fresh model for each parameter, so a difference from the defaults comes from that one
        // write.
        core::ParameterModel m;
        m.set(p.name, another_value(p, m.value(p.name)));
        if (!(PlanInputs(m, series) == before)) read.push_back(p.name);
    }
    // Keeps the loop below from passing on an empty list, as it would if the comparison no longer
    // saw any change.
    EXPECT_GT(read.size(), 20u);
    for (const std::string& name : read) {
        // A shown label writes its code, and the strip hears of that write.
        const auto labels = [&](const auto& pair) { return name == pair.second; };
        if (std::any_of(std::begin(core::CODE_LABELS), std::end(core::CODE_LABELS), labels))
            continue;
        EXPECT_TRUE(core::find_param(name)->plans) << name << " changes the plan";
    }
    const std::vector<std::string> marked = core::planning_parameters();
    // Asked for by name, so it must be marked whether or not the comparison above noticed it.
    EXPECT_NE(std::find(marked.begin(), marked.end(), "input_file"), marked.end());
}
