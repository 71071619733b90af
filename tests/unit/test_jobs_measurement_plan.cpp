/*
 * Checks how plan_measurements picks a source for each of six series: the cache, a decode shared
 * with others, a pass of its own, or nothing. A table pairs known facts with the expected plan,
 * and one loop runs the function on each row. Both plans go through text before they are compared,
 * so a mismatch reads as words instead of enum numbers. Rows do not depend on each other, so a new
 * case is just one more row.
 */
#include <gtest/gtest.h>

#include "jobs/measurement_plan.h"

using namespace brelvik::core;

namespace {

// The switch has no default: a value without a case drops out of it and shows as "?" in the
// failure text.
const char* name(From f) {
    switch (f) {
        case From::Nothing:
            return "nothing";
        case From::Cache:
            return "cache";
        case From::OneDecode:
            return "one decode";
        case From::OwnPass:
            return "own pass";
        case From::LoudnessPass:
            return "loudness pass";
        case From::Heard:
            return "heard";
    }
    return "?";
}

// Equality of two plans rests on this string, so a series left out here would no longer be
// compared.
std::string text(const MeasurementPlan& p) {
    return std::string("loudness ") + name(p.loudness) + ", speech " + name(p.speech) + ", voice " +
           name(p.voice) + ", motion " + name(p.motion) + ", scenes " + name(p.scenes) +
           ", pictures " + name(p.thumbnails);
}

}  // namespace

TEST(MeasurementPlan, each_series_comes_from_the_cache_the_one_decode_or_a_pass_of_its_own) {
    using F = From;
    // A fact that a row leaves out keeps its default. The plan is filled by position, in the order
    // loudness, speech, voice, motion, scenes, pictures, so reordering those members would shift
    // the expected values.
    struct Case {
        const char* what;
        MeasurementFacts facts;
        MeasurementPlan plan;
    };
    // In the fast rows with loudness and motion cached, speech comes from the cache without
    // cached_speech; in the four-pass rows it needs that flag. With motion missing, the fast row
    // decodes even the remembered scenes again. Missing pictures cause no decode while motion is
    // cached: they become Nothing.
    const Case cases[] = {
        {"fast, nothing remembered: everything from the one decode",
         {.fast = true, .voice = true},
         {F::OneDecode, F::OneDecode, F::OneDecode, F::OneDecode, F::OneDecode, F::OneDecode}},
        {"fast, the bands chosen from two tracks: the sound in passes of its own",
         {.fast = true, .same_choice = false, .same_stream = false, .voice = true},
         {F::OwnPass, F::OwnPass, F::OwnPass, F::OneDecode, F::OneDecode, F::OneDecode}},
        {"fast, a recording without sound, the band test",
         {.fast = true, .sound = false},
         {F::Nothing, F::Nothing, F::Nothing, F::OneDecode, F::OneDecode, F::OneDecode}},
        {"fast, all remembered but the scenes: the scene pass alone runs",
         {.fast = true,
          .voice = true,
          .cached_loudness = true,
          .cached_motion = true,
          .cached_voice = true,
          .cached_thumbnails = true},
         {F::Cache, F::Cache, F::Cache, F::Cache, F::OwnPass, F::Cache}},
        {"fast, the voice not remembered and the pictures neither",
         {.fast = true,
          .voice = true,
          .cached_loudness = true,
          .cached_motion = true,
          .cached_scenes = true},
         {F::Cache, F::Cache, F::OwnPass, F::Cache, F::Cache, F::Nothing}},
        {"fast, the loudness remembered but motion at another rate: one decode for all",
         {.fast = true, .cached_loudness = true, .cached_scenes = true},
         {F::OneDecode, F::OneDecode, F::Nothing, F::OneDecode, F::OneDecode, F::OneDecode}},
        {"fast, the speech track chosen by its voice",
         {.fast = true, .voice = true, .heard = true},
         {F::OneDecode, F::OneDecode, F::Heard, F::OneDecode, F::OneDecode, F::OneDecode}},
        {"four passes, nothing remembered: the voice hears the loudness pass",
         {.voice = true},
         {F::OwnPass, F::OwnPass, F::LoudnessPass, F::OwnPass, F::OwnPass, F::OwnPass}},
        {"four passes, the speech track another stream: the voice in a pass of its own",
         {.same_choice = false, .same_stream = false, .voice = true},
         {F::OwnPass, F::OwnPass, F::OwnPass, F::OwnPass, F::OwnPass, F::OwnPass}},
        {"four passes, auto and track 1 are one stream",
         {.same_choice = false, .voice = true},
         {F::OwnPass, F::OwnPass, F::LoudnessPass, F::OwnPass, F::OwnPass, F::OwnPass}},
        {"four passes, the loudness remembered, the speech step changed since",
         {.voice = true, .cached_loudness = true, .cached_scenes = true},
         {F::Cache, F::OwnPass, F::OwnPass, F::OwnPass, F::Cache, F::OwnPass}},
        {"four passes, motion remembered without its pictures",
         {.cached_loudness = true, .cached_speech = true, .cached_motion = true},
         {F::Cache, F::Cache, F::Nothing, F::Cache, F::OwnPass, F::Nothing}},
    };
    for (const Case& c : cases) {
        // The row's title is printed on failure, and the loop goes on to the rows after it.
        EXPECT_EQ(text(plan_measurements(c.facts)), text(c.plan)) << c.what;
    }
}
