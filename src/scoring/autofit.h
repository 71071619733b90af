// Estimate of the output length of a timeline, and the search for the H / M percentages whose
// estimate comes closest to a target length.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"

namespace brelvik::scoring {

// What happens to a class of parts: sped up or cut.
enum class Behavior { Speed, Cut };

// The behaviour a code names: "Cut" in any letter case cuts, any other text speeds up.
Behavior behavior_of(std::string_view code);

// What is heard of a sped-up class: its own sound at the part's speed, or none (the music, when
// the build has some, in its place).
enum class AudioMode { Speed, Mute };

// The audio mode a code names: exactly "Mute" mutes, any other text keeps the sound.
AudioMode audio_mode_of(std::string_view code);

// What the output does with each class of segment: the speed factors of H, M and L, and whether
// M and L are cut or sped up. Speech always plays at 1.
struct ClassSpeeds {
    double speed_h = 0.0;
    double speed_m = 0.0;
    double speed_l = 0.0;
    Behavior behavior_m = Behavior::Speed;
    Behavior behavior_l = Behavior::Speed;

    bool operator==(const ClassSpeeds&) const = default;
};

// The speed factor of one segment (0 when it is cut); factors at or below 0.01 count as 0.01.
// Speech and what the user keeps play at 1; what the user cuts is cut.
double segment_factor(const Segment& seg, const ClassSpeeds& s);

// Seconds of output the timeline gives, each segment at its factor; negative lengths count as 0.
// With the frame rate known, each segment gives the whole frames the build makes of it, none
// past the picture's `source_frames` (0: unknown; a picture may end before its file).
double estimate_output_duration(const Timeline& timeline, const ClassSpeeds& s,
                                long long rate_num = 0, long long rate_den = 0,
                                long long source_frames = 0);

// What turns scored windows into the cut and its length: the auto-fit's target or the set
// percentages, the shortest segment, the speeds, and the recording's frame rate.
struct FitSettings {
    bool auto_fit = false;
    double target_sec = 0.0;  // the auto-fit's target length
    // The set percentages; the auto-fit starts from this pair (its ties go to the pair nearest
    // it), the plain classification uses it.
    int hi_pct = 0;
    int mid_pct = 0;
    double min_seg = 0.0;
    ClassSpeeds speeds;
    // The recording's frame rate, from the measurements (0/0 when unknown).
    long long rate_num = 0;
    long long rate_den = 0;
    long long source_frames = 0;  // the picture's frames on that rate's grid (0 when unknown)
    // The user's marks, laid over the plan; the auto-fit fits the rest around them.
    Marks marks;

    bool operator==(const FitSettings&) const = default;
};

// One evaluated (High, Mid) pair.
struct Candidate {
    double difference = 0.0;  // |estimate - target|, seconds
    int hi_pct = 0;
    int mid_pct = 0;
    Timeline timeline;
    double estimate = 0.0;  // seconds
    // False when every pair's estimate is longer, or every one shorter, than the target.
    bool reachable = true;
};

// The pair of percentages (High 5 to 60, Mid from High to 95) whose estimate is closest to the
// target, over every such pair; of equally close pairs the one nearest the start pair (High
// f.hi_pct limited to [5, 60], Mid f.mid_pct limited to [High, 95]), then the lowest. So the
// result does not depend on the start unless pairs tie. Always returns a candidate.
Candidate autotune_to_target(const std::vector<ScoreWindow>& windows, double duration,
                             const FitSettings& f);

// The same search with the estimate of a pair supplied by the caller (a Mid start of 0 or less
// takes the middle between High and 95). Returns the best (difference, High, Mid, estimate,
// reachable) with an empty timeline.
Candidate autotune_search(double target_sec, double hi_start, double mid_start,
                          const std::function<double(int hi, int mid)>& estimate_of);

}  // namespace brelvik::scoring
