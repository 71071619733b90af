#include "marks.h"

#include <algorithm>

namespace brelvik::scoring {
namespace {

// Lays one mark over resolved ranges: what it covers of them goes, then the mark comes in.
void lay_over(Marks& ranges, const Mark& mark) {
    Marks out;
    for (const Mark& r : ranges) {
        if (r.end <= mark.start || r.start >= mark.end) {
            out.push_back(r);
            continue;
        }
        if (r.start < mark.start) out.push_back({r.start, mark.start, r.kind});
        if (r.end > mark.end) out.push_back({mark.end, r.end, r.kind});
    }
    if (mark.kind != MarkKind::Automatic) out.push_back(mark);
    std::sort(out.begin(), out.end(),
              [](const Mark& a, const Mark& b) { return a.start < b.start; });
    ranges = std::move(out);
}

// Cuts the segments at every mark's edges, the marked pieces carrying their mark.
Timeline pieces_of(const Timeline& timeline, const Marks& ranges) {
    Timeline pieces;
    size_t r = 0;
    for (const Segment& seg : timeline) {
        double at = seg.start;
        while (at < seg.end) {
            while (r < ranges.size() && ranges[r].end <= at) ++r;
            Segment piece = seg;
            piece.start = at;
            if (r < ranges.size() && ranges[r].start <= at) {
                piece.end = std::min(seg.end, ranges[r].end);
                piece.mark = ranges[r].kind;
            } else {
                piece.end = r < ranges.size() ? std::min(seg.end, ranges[r].start) : seg.end;
            }
            pieces.push_back(piece);
            at = piece.end;
        }
    }
    return pieces;
}

}  // namespace

double shortest_marked(long long rate_num, long long rate_den) {
    if (rate_num > 0 && rate_den > 0)
        return static_cast<double>(rate_den) / static_cast<double>(rate_num) * 0.5;
    return 0.2;
}

Marks resolve_marks(const Marks& marks, double duration, double least) {
    Marks ranges;
    for (const Mark& m : marks) {
        const Mark clipped{clamp(m.start, 0.0, duration), clamp(m.end, 0.0, duration), m.kind};
        if (clipped.end > clipped.start) lay_over(ranges, clipped);
    }
    std::erase_if(ranges, [least](const Mark& m) { return m.end - m.start < least; });
    return ranges;
}

Timeline apply_marks(const Timeline& timeline, const Marks& marks, double duration, double least) {
    const Marks ranges = resolve_marks(marks, duration, least);
    if (ranges.empty()) return timeline;
    Timeline out;
    for (Segment piece : pieces_of(timeline, ranges)) {
        // A marked piece joins the marked piece before it; a sliver goes to its neighbour.
        const bool joins = !out.empty() && piece.mark != MarkKind::Automatic &&
                           out.back().mark == piece.mark && out.back().end == piece.start;
        if (joins || (!out.empty() && piece.end - piece.start < least)) {
            out.back().end = piece.end;
            continue;
        }
        if (!out.empty() && out.back().end - out.back().start < least) {
            piece.start = out.back().start;
            out.pop_back();
        }
        out.push_back(piece);
    }
    // A marked segment plays as its mark says; it shows as H for a keep, L for a cut.
    for (Segment& seg : out) {
        if (seg.mark == MarkKind::Keep)
            seg = {seg.start, seg.end, SegmentClass::H, false, seg.mark};
        if (seg.mark == MarkKind::Cut) seg = {seg.start, seg.end, SegmentClass::L, false, seg.mark};
    }
    return out;
}

}  // namespace brelvik::scoring
