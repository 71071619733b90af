#include "shorts.h"

#include <algorithm>
#include <cmath>

namespace brelvik::scoring {
namespace {

// A run of windows [a, b).
struct Run {
    size_t a = 0, b = 0;
};

double length_of(const std::vector<ScoreWindow>& w, Run r) {
    return r.b > r.a ? w[r.b - 1].end - w[r.a].start : 0.0;
}

double mean_score(const std::vector<ScoreWindow>& w, Run r) {
    double sum = 0.0, len = 0.0;
    for (size_t k = r.a; k < r.b; ++k) {
        sum += w[k].score * (w[k].end - w[k].start);
        len += w[k].end - w[k].start;
    }
    return len > 0.0 ? sum / len : 0.0;
}

// Whether speech runs on across the boundary between windows k - 1 and k.
bool speech_across(const std::vector<ScoreWindow>& w, size_t k) {
    if (k == 0 || k >= w.size()) return false;
    const auto before = speech_part(w[k - 1]);
    const auto after = speech_part(w[k]);
    return before.second > before.first && after.second > after.first &&
           before.second >= w[k - 1].end - 1e-6 && after.first <= w[k].start + 1e-6;
}

}  // namespace

std::vector<ShortClip> pick_shorts(const std::vector<ScoreWindow>& windows, double duration,
                                   const ShortsRequest& r) {
    std::vector<ShortClip> out;
    if (windows.empty() || r.count <= 0 || !(duration > 0.0)) return out;
    const std::vector<ScoreWindow>& w = windows;
    const size_t n = w.size();
    std::vector<char> taken(n, 0);
    const auto free_run = [&](Run run) {
        for (size_t k = run.a; k < run.b; ++k)
            if (taken[k]) return false;
        return true;
    };
    for (int c = 0; c < r.count; ++c) {
        // The best run of the shortest length that is still free.
        Run best;
        double best_score = -1.0;
        for (size_t a = 0; a < n; ++a) {
            size_t b = a;
            while (b < n && length_of(w, {a, b}) < r.shortest - 1e-6) ++b;
            const Run run{a, b};
            if (run.b == run.a || !free_run(run)) continue;
            // Too short at the recording's end: only as the whole recording.
            if (length_of(w, run) < r.shortest - 1e-6 && !(a == 0 && b == n)) continue;
            const double s = mean_score(w, run);
            if (s > best_score + 1e-12) {
                best_score = s;
                best = run;
            }
        }
        if (best_score < 0.0) break;
        // Widened towards the better neighbour while it scores as well as the clip's windows
        // (three quarters of their mean), up to the longest length.
        while (true) {
            const double mean = mean_score(w, best);
            const bool left_ok = best.a > 0 && !taken[best.a - 1] &&
                                 w[best.a - 1].score >= 0.75 * mean &&
                                 length_of(w, {best.a - 1, best.b}) <= r.longest + 1e-6;
            const bool right_ok = best.b < n && !taken[best.b] && w[best.b].score >= 0.75 * mean &&
                                  length_of(w, {best.a, best.b + 1}) <= r.longest + 1e-6;
            if (!left_ok && !right_ok) break;
            if (left_ok && (!right_ok || w[best.a - 1].score >= w[best.b].score)) {
                --best.a;
            } else {
                ++best.b;
            }
        }
        // Whole sentences: a sentence across an edge is taken in whole while the clip stays
        // within the longest length, else left out whole where the clip stays long enough.
        if (speech_across(w, best.a)) {
            size_t first = best.a;  // the sentence's first window
            while (speech_across(w, first) && first > 0 && !taken[first - 1]) --first;
            size_t after = best.a;  // the first window after it
            while (after < best.b && speech_across(w, after + 1)) ++after;
            ++after;
            if (!speech_across(w, first) && length_of(w, {first, best.b}) <= r.longest + 1e-6)
                best.a = first;
            else if (after < best.b && length_of(w, {after, best.b}) >= r.shortest - 1e-6)
                best.a = after;
        }
        if (speech_across(w, best.b)) {
            size_t end = best.b;  // one past the sentence's last window
            while (end < n && speech_across(w, end) && !taken[end]) ++end;
            size_t first = best.b;  // the sentence's first window inside the clip
            while (first > best.a + 1 && speech_across(w, first - 1)) --first;
            --first;
            if (!speech_across(w, end) && length_of(w, {best.a, end}) <= r.longest + 1e-6)
                best.b = end;
            else if (first > best.a && length_of(w, {best.a, first}) >= r.shortest - 1e-6)
                best.b = first;
        }
        for (size_t k = best.a; k < best.b; ++k) taken[k] = 1;
        out.push_back(
            {w[best.a].start, std::min(duration, w[best.b - 1].end), mean_score(w, best)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ShortClip& x, const ShortClip& y) { return x.score > y.score; });
    return out;
}

}  // namespace brelvik::scoring
