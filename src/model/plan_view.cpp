/*
 * Turns a plan and the view's settings into the texts shown with the timeline. view_settings fills
 * in only what the model holds, leaving the plan pointer null; until the caller sets it, the
 * lengths, totals and moment texts come out empty. The totals and the moment description both get
 * their factors from factor_of, so they follow the same speeds and behaviours.
 */
#include "plan_view.h"

#include <algorithm>
#include <cmath>

#include "common/numfmt.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "plan_settings.h"

namespace brelvik::core {
namespace {

// The factor to two decimals at most: "3", "1.5", "0.75".
std::string factor_text(double factor) {
    // Rounding to hundredths comes first, so 1.3333 shows as 1.33 and 2.999 as 3.
    return fmt::shortest(std::round(factor * 100.0) / 100.0);
}

const char* class_key(SegmentClass c) {
    switch (c) {
        case SegmentClass::H:
            return "strip_cls_H";
        case SegmentClass::M:
            return "strip_cls_M";
        case SegmentClass::L:
            break;
    }
    // Low leaves the switch to end here, so there is a return on every path.
    return "strip_cls_L";
}

double score_at(const std::vector<ScoreWindow>& windows, double t) {
    // Finds the first window starting after t; the one before it is the latest to have started.
    // With starts 0, 5 and 10, t = 7 finds 10 and steps back to 5. The windows must be sorted by
    // start.
    auto it = std::upper_bound(windows.begin(), windows.end(), t,
                               [](double x, const ScoreWindow& w) { return x < w.start; });
    // No window has started by t, or there are none; stepping back from begin() would be
    // undefined.
    if (it == windows.begin()) return 0.0;
    return std::prev(it)->score;
}

}  // namespace

PlanView view_settings(const ParameterModel& p) {
    PlanView v;
    v.fit = fit_settings(p);
    v.audio_m = scoring::audio_mode_of(p.text("audio_mid_mode"));
    v.audio_l = scoring::audio_mode_of(p.text("audio_low_mode"));
    v.music = !text::trim(p.text("music_path")).empty();
    v.basic = !p.boolean("show_advanced");
    v.chat_delay = p.real("chat_delay");
    return v;
}

const char* stale_key(const PlanView& v) {
    return v.basic ? "strip_stale_basic" : "strip_stale";
}

std::string clock_text(double seconds) {
    // Rounding happens before the split so that it carries over: 59.6 becomes 60 and shows as
    // "1:00", not "0:60". Negative times show as "0:00".
    const long long s = std::llround(std::max(0.0, seconds));
    const std::string ss = fmt::zero_padded(s % 60, 2);
    if (s < 3600) return std::to_string(s / 60) + ":" + ss;
    return std::to_string(s / 3600) + ":" + fmt::zero_padded((s / 60) % 60, 2) + ":" + ss;
}

std::string lengths_line(const PlanView& v) {
    if (!v.plan) return {};
    // The input length is the end of the last segment, which relies on the timeline being in time
    // order.
    const double in = v.plan->timeline.empty() ? 0.0 : v.plan->timeline.back().end;
    return clock_text(in) + " → " + clock_text(v.plan->estimate);
}

// The speeds come from the view's settings, not from the plan.
double factor_of(const PlanView& v, const Segment& seg) {
    return scoring::segment_factor(seg, v.fit.speeds);
}

bool sound_replaced(const PlanView& v, const Segment& seg) {
    // Segments that play as spoken and High ones keep their sound whatever the audio modes say.
    // The factor is not looked at here, so a cut segment can still give true.
    if (plays_as_spoken(seg) || seg.cls == SegmentClass::H) return false;
    return (seg.cls == SegmentClass::M ? v.audio_m : v.audio_l) == scoring::AudioMode::Mute;
}

std::vector<TotalPart> totals(const PlanView& v) {
    if (!v.plan) return {};
    double h = 0, m = 0, l = 0, speech = 0, kept = 0, cut = 0;
    for (const Segment& seg : v.plan->timeline) {
        // Each segment's time goes into exactly one sum: a mark wins over speech, and speech over
        // class. A speech segment the user marked as kept counts under kept alone.
        const double d = std::max(0.0, seg.end - seg.start);
        if (seg.mark != MarkKind::Automatic) {
            (seg.mark == MarkKind::Keep ? kept : cut) += d;
        } else if (seg.speech) {
            speech += d;
        } else {
            (seg.cls == SegmentClass::H ? h : seg.cls == SegmentClass::M ? m : l) += d;
        }
    }
    auto part = [&](const char* letter, double seconds, SegmentClass c) {
        // A stand-alone segment of this class, neither speech nor marked, serves to ask for the
        // factor that applies to the class as a whole.
        const double factor = factor_of(v, Segment{0.0, 1.0, c, false});
        std::string text = std::string(letter) + " " + clock_text(seconds);
        if (factor == 0.0) {
            text += " (" + i18n::tr("strip_cut") + ")";
        } else if (std::fabs(factor - 1.0) > 1e-9) {
            text += " (" + factor_text(factor) + "×)";
        }
        // At normal speed the text has no suffix; the small tolerance above absorbs floating-point
        // error.
        return TotalPart{c, false, factor == 0.0, text};
    };
    // These four parts are listed even when their time is 0:00.
    std::vector<TotalPart> parts = {part("H", h, SegmentClass::H), part("M", m, SegmentClass::M),
                                    part("L", l, SegmentClass::L),
                                    TotalPart{SegmentClass::H, true, false,
                                              i18n::tr("strip_speech") + " " + clock_text(speech)}};
    // What the user marked, only when there is some.
    if (kept > 0.0)
        parts.push_back({SegmentClass::H, false, false,
                         i18n::tr("strip_kept") + " " + clock_text(kept), MarkKind::Keep});
    if (cut > 0.0)
        parts.push_back({SegmentClass::L, false, true,
                         i18n::tr("strip_cut_by_hand") + " " + clock_text(cut), MarkKind::Cut});
    return parts;
}

std::string totals_line(const PlanView& v) {
    std::string line;
    for (const TotalPart& p : totals(v)) line += (line.empty() ? "" : " · ") + p.text;
    return line;
}

const Segment* segment_at(const Timeline& timeline, double t) {
    if (timeline.empty() || t < timeline.front().start || t > timeline.back().end) return nullptr;
    // Searching by end gives a shared boundary to the later segment: with 0–10 and 10–20, t = 10
    // finds the second. At t = 20 no end lies beyond t, so the last segment is returned. The
    // pointer refers into the timeline and is valid only as long as that is neither changed nor
    // destroyed.
    auto it = std::upper_bound(timeline.begin(), timeline.end(), t,
                               [](double x, const Segment& s) { return x < s.end; });
    return it == timeline.end() ? &timeline.back() : &*it;
}

std::string describe_moment(const PlanView& v, double t) {
    if (!v.plan) return {};
    const Segment* seg = segment_at(v.plan->timeline, t);
    if (!seg) return {};
    std::string head = clock_text(t) + " · " + i18n::tr(class_key(seg->cls));
    if (seg->mark != MarkKind::Automatic)
        head = clock_text(t) + " · " +
               i18n::tr(seg->mark == MarkKind::Keep ? "strip_kept" : "strip_cut_by_hand");
    else if (seg->speech)
        head += " (" + i18n::tr("strip_speech") + ")";
    // The score comes from the window at t, not from the segment, so it can vary within one
    // segment.
    head +=
        " · " + i18n::tr("strip_score", {{"score", fmt::fixed(score_at(v.plan->windows, t), 2)}});
    const double factor = factor_of(v, *seg);
    std::string fate = factor == 0.0
                           ? i18n::tr("strip_is_cut")
                           : i18n::tr("strip_plays_at", {{"factor", factor_text(factor)}});
    // A cut segment has no sound in the output, so replacement is mentioned only when the factor
    // is above zero.
    if (factor > 0.0 && sound_replaced(v, *seg))
        fate += ", " + i18n::tr(v.music ? "strip_music" : "strip_muted");
    return head + "\n" + fate;
}

}  // namespace brelvik::core
