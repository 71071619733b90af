// What the timeline picture shows of a plan, and its texts: the lengths, the totals per class and
// the description of one moment. Plain data and text; the drawing is the picture library's.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "parameters.h"
#include "scoring/plan.h"

namespace brelvik::core {

struct PlanView {
    const Measurements* measured = nullptr;  // the curves; none are drawn without it
    const scoring::Plan* plan = nullptr;
    scoring::FitSettings fit;
    scoring::AudioMode audio_m = scoring::AudioMode::Speed;  // what is heard of Mid and Low
    scoring::AudioMode audio_l = scoring::AudioMode::Speed;
    bool music = false;  // a music file plays where the sound is muted
    bool stale = false;  // the measurement settings or the input changed since
    // Where the out-of-date mark speaks to a user without an Analyze button (the Basic view): it
    // then says what the one-click run will do rather than what to press.
    bool basic = false;
    // The whole recording's length while the plan and the series cover only its start (an
    // analysis still running); 0 when they cover all of it.
    double length = 0.0;
    double chat_delay = 0.0;  // the chat's curve is drawn moved this much earlier
};

// The out-of-date mark's catalogue key for the view.
const char* stale_key(const PlanView& v);

// The view's settings as the model holds them (plan and series are the caller's).
PlanView view_settings(const ParameterModel& p);

// Seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string clock_text(double seconds);

// "{in length} → {estimated out length}".
std::string lengths_line(const PlanView& v);

// One part of the totals: the source time of a class (speech apart from H) and what becomes of
// it ("M 6:02 (3×)", "L 12:40 (cut)", "speech 2:05"); `cut` when the output leaves it out.
struct TotalPart {
    SegmentClass cls;
    bool speech;
    bool cut;
    std::string text;
    MarkKind mark = MarkKind::Automatic;  // the user's keeps and cuts
};
std::vector<TotalPart> totals(const PlanView& v);

// The parts in one line: "H 4:10 · M 6:02 (3×) · L 12:40 (cut) · speech 2:05".
std::string totals_line(const PlanView& v);

// The segment that holds the moment t (the last one at its end); null outside the timeline.
const Segment* segment_at(const Timeline& timeline, double t);

// The moment's time, class, score and what the output does with it; empty outside the timeline.
std::string describe_moment(const PlanView& v, double t);

// The speed factor of a segment in the output (0 when it is cut) and whether its own sound is
// replaced (muted, or music instead).
double factor_of(const PlanView& v, const Segment& seg);
bool sound_replaced(const PlanView& v, const Segment& seg);

}  // namespace brelvik::core
