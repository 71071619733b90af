/*
 * Draws a plan and its measurements as a strip over time. Painting and the conversions between x
 * and time go through scale_of, so they agree for the same area, view and span. paint_strip lays
 * segments, curves and marks inside a clip, in that order, then adds ticks, frame and veil;
 * paint_overview reuses the segment drawing for a thin band, and timeline_image puts a legend
 * under a strip of the whole recording. The view's plan and measurements may each be null.
 */
#include "timeline_picture.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "i18n/catalogue.h"
#include "media/scratch.h"
#include "scoring/window_scoring.h"

namespace brelvik::picture {
namespace {

const QColor kFrame{0xb8, 0xc2, 0xcc};
const QColor kHatch{0x9a, 0xa3, 0xad};
const QColor kText{0x1a, 0x2b, 0x44};

// Seconds to x positions over a span of the recording.
struct Scale {
    double from = 0.0;
    double to = 1.0;
    double left = 0.0;
    double width = 1.0;
    // `to` must stay above `from`, or this divides by zero; scale_of sees to that.
    double x(double t) const { return left + (t - from) / (to - from) * width; }
    double per_second() const { return width / (to - from); }
};

Scale scale_of(const QRectF& bar, const core::PlanView& v, Span span) {
    const double length = length_of(v);
    // Without a length the scale runs over one second, and the width is at least one pixel, so
    // that later divisions are not by zero.
    Scale s{0.0, length > 0.0 ? length : 1.0, bar.left(), std::max(1.0, bar.width())};
    if (!span.whole()) {
        // The start is held against s.to while that is still the recording's length; the end comes
        // second, at least a millisecond after the start.
        s.from = std::clamp(span.from, 0.0, s.to);
        s.to = std::max(s.from + 1e-3, std::min(span.to, s.to));
    }
    return s;
}

// The largest value of each pixel column of the span, scaled to the series' largest value (0..1).
template <typename Value>
std::vector<double> columns(size_t n, const Scale& s, Value&& at) {
    const int width = static_cast<int>(std::floor(s.width));
    // -1 marks a column without a sample, which draw_curve skips; a sample of 0 is drawn at the
    // bottom instead.
    std::vector<double> out(static_cast<size_t>(std::max(width, 1)), -1.0);
    double top = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const auto [t, value] = at(i);
        // Taken before the span is tested, so a curve keeps its height scale when the strip is
        // zoomed to a quiet stretch.
        top = std::max(top, value);
        if (t < s.from || t > s.to) continue;
        // A sample at the very end of the span would give an index one past the last column, so it
        // is put into the last one.
        const auto x =
            std::min(out.size() - 1, static_cast<size_t>(std::max(0.0, s.x(t) - s.left)));
        out[x] = std::max(out[x], value);
    }
    // A series without a value above 0 gives no columns at all, which also keeps the division
    // below from being by 0.
    if (top <= 0.0) return {};
    for (double& c : out) c = c < 0 ? -1.0 : c / top;
    return out;
}

void draw_curve(QPainter& p, const QRectF& bar, const std::vector<double>& cols, const QColor& c) {
    if (cols.empty()) return;
    QPainterPath path;
    bool open = false;
    // The curve keeps 2 pixels from the bar's top and bottom: in a bar 44 high, h is 40 and a
    // value of 0.5 lies 22 above the bottom.
    const double h = bar.height() - 4.0;
    for (size_t x = 0; x < cols.size(); ++x) {
        if (cols[x] < 0) continue;  // no sample in this column: the line bridges it
        const QPointF pt(bar.left() + static_cast<double>(x) + 0.5,
                         bar.bottom() - 2.0 - cols[x] * h);
        if (open) {
            path.lineTo(pt);
        } else {
            path.moveTo(pt);
            open = true;
        }
    }
    p.setPen(QPen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The rectangle of [a, b) in the bar, at least `least` wide; empty outside the span.
QRectF stretch(const QRectF& bar, const Scale& s, double a, double b, double least) {
    if (b < s.from || a > s.to) return {};
    const double left = s.x(std::max(a, s.from));
    const double right = s.x(std::min(b, s.to));
    // The least width keeps short parts visible: 0.1 s of an hour over 900 pixels is 0.025 pixels
    // wide and is drawn `least` wide.
    return {left, bar.top(), std::max(least, right - left), bar.height()};
}

void draw_segments(QPainter& p, const QRectF& bar, const core::PlanView& v, const Scale& s) {
    for (const Segment& seg : v.plan->timeline) {
        const QRectF r = stretch(bar, s, seg.start, seg.end, 1.0);
        if (r.isEmpty()) continue;
        if (core::factor_of(v, seg) == 0.0) {
            p.fillRect(r, CUT_COLOUR);
            p.fillRect(r, QBrush(kHatch, Qt::BDiagPattern));
        } else {
            p.fillRect(r, class_colour(seg.cls, seg.speech));
        }
    }
}

// The user's marks over the plan: a band along the top and a frame round each marked stretch.
void draw_marks(QPainter& p, const QRectF& bar, const core::PlanView& v, const Scale& s) {
    for (const Segment& seg : v.plan->timeline) {
        if (seg.mark == MarkKind::Automatic) continue;
        const QRectF r = stretch(bar, s, seg.start, seg.end, 2.0);
        if (r.isEmpty()) continue;
        const QColor c = seg.mark == MarkKind::Keep ? KEEP_MARK_COLOUR : CUT_MARK_COLOUR;
        p.fillRect(QRectF(r.left(), r.top(), r.width(), std::min(6.0, r.height() / 4.0)), c);
        p.setPen(QPen(c, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(1.0, 1.0, -1.0, -1.0));
    }
}

// columns scales each series to its own largest value, so the heights of two curves cannot be
// compared with each other.
void draw_curves(QPainter& p, const QRectF& bar, const Measurements& m, const Scale& s,
                 double chat_delay) {
    draw_curve(p, bar,
               columns(m.audio.size(), s,
                       [&](size_t i) {
                           return std::pair{m.audio.times[i], m.audio.rms[i]};
                       }),
               LOUDNESS_COLOUR);
    draw_curve(p, bar,
               columns(m.motion.size(), s,
                       [&](size_t i) {
                           return std::pair{m.motion[i].time, m.motion[i].value};
                       }),
               MOTION_COLOUR);
    if (m.chat.empty()) return;
    // The chat as the scores read it: smoothed and moved the viewers' delay earlier.
    const std::vector<float> rate = scoring::chat_rate(m.chat, chat_delay);
    draw_curve(p, bar,
               columns(rate.size(), s,
                       [&](size_t i) {
                           // A rate stands for one step of time and is placed in its middle: with
                           // a step of 2 s, entry 3 lies at 7 s.
                           return std::pair{(static_cast<double>(i) + 0.5) * m.chat.step,
                                            static_cast<double>(rate[i])};
                       }),
               CHAT_COLOUR);
}

// A tick's label: the clock, with tenths where the ticks are less than a second apart.
QString tick_text(double t, double step) {
    // The small addition keeps a tick that computes as 2.9999999999 from being labelled with
    // second 2; its tenths then round to 0.
    std::string text = core::clock_text(std::floor(t + 1e-6));
    if (step < 1.0) {
        const int tenths = static_cast<int>(std::llround((t - std::floor(t + 1e-6)) * 10.0)) % 10;
        text += "." + std::to_string(tenths);
    }
    return QString::fromStdString(text);
}

// Ticks at a round step that leaves room for each label.
void draw_ticks(QPainter& p, const QRectF& bar, const Scale& s, const QFont& font) {
    const QFontMetrics fm(font);
    const double label = fm.horizontalAdvance(tick_text(s.to, 0.1)) + 24.0;
    double step = 0.0;
    for (double candidate : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0,
                             600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0}) {
        // Set before the test, so that the longest step is used when none leaves room. At 2 pixels
        // per second and a label of 70, 30 s gives 60 and is too narrow, so 60 s is taken.
        step = candidate;
        if (candidate * s.per_second() >= label) break;
    }
    p.setFont(font);
    p.setPen(kText);
    const double y = bar.bottom();
    // Ticks are counted in whole steps from zero, not added up from the span's start, so they stay
    // on round times and rounding errors do not pile up. From 95 s with a step of 30, n starts at
    // 4, which is 120 s.
    for (double n = std::ceil(s.from / step - 1e-9);; n += 1.0) {
        const double t = n * step;
        if (t > s.to + 1e-9) break;
        const double x = s.x(t);
        p.drawLine(QPointF(x, y), QPointF(x, y + 4.0));
        const QString text = tick_text(t, step);
        const double w = fm.horizontalAdvance(text);
        // The first label starts at its tick, the others are centred, none leaves the bar.
        const double left = std::clamp(x - w / 2.0, bar.left(), bar.right() - w);
        p.drawText(QPointF(left, y + 5.0 + fm.ascent()), text);
    }
}

// Out of date: the plan stays visible under a light veil, with the note in a plate at its centre.
void veil(QPainter& p, const QRectF& bar, const QFont& font, const char* key) {
    p.fillRect(bar, QColor(255, 255, 255, 110));
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const QString text = QString::fromStdString(i18n::tr(key));
    const double w = std::min(bar.width() - 8.0, fm.horizontalAdvance(text) + 24.0);
    const double h = std::min(bar.height() - 4.0, fm.height() + 10.0);
    const QRectF plate(bar.center().x() - w / 2.0, bar.center().y() - h / 2.0, w, h);
    p.setPen(QPen(kFrame, 1.0));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(plate, 6.0, 6.0);
    p.setFont(bold);
    p.setPen(kText);
    p.drawText(plate, Qt::AlignCenter,
               fm.elidedText(text, Qt::ElideRight, static_cast<int>(w - 8)));
}

}  // namespace

QColor class_colour(SegmentClass c, bool speech) {
    // Speech goes before the class, so a segment with speech is green whether it is H, M or L.
    if (speech) return {0x3a, 0xa7, 0x6d};
    switch (c) {
        case SegmentClass::H:
            return {0xe8, 0x66, 0x3d};
        case SegmentClass::M:
            return {0xf2, 0xb1, 0x34};
        case SegmentClass::L:
            break;
    }
    return {0x8f, 0xb3, 0xd9};
}

QColor part_colour(const core::TotalPart& part) {
    // The mark goes before the cut: a part the user marked to be cut gets the mark's red, not the
    // grey of an automatic cut.
    if (part.mark != MarkKind::Automatic)
        return part.mark == MarkKind::Keep ? KEEP_MARK_COLOUR : CUT_MARK_COLOUR;
    return part.cut ? CUT_COLOUR : class_colour(part.cls, part.speech);
}

int tick_row_height(const QFont& font) {
    return QFontMetrics(font).height() + 8;
}

QRectF bar_rect(const QRectF& area, const QFont& font) {
    QRectF bar = area;
    bar.setBottom(area.bottom() - tick_row_height(font));
    return bar;
}

double length_of(const core::PlanView& v) {
    if (v.length > 0.0) return v.length;
    if (v.plan && !v.plan->timeline.empty()) return v.plan->timeline.back().end;
    return v.measured ? v.measured->duration : 0.0;
}

void paint_strip(QPainter& p, const QRectF& area, const core::PlanView& v, const QFont& font,
                 Span span) {
    const QRectF bar = bar_rect(area, font);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(bar, Qt::white);
    if ((v.plan || v.measured) && length_of(v) > 0.0) {
        const Scale s = scale_of(bar, v, span);
        p.save();
        // Keeps curves and marks from running over the edge; it is lifted again before the ticks,
        // which lie below the bar.
        p.setClipRect(bar);
        if (v.plan) draw_segments(p, bar, v, s);
        if (v.measured) draw_curves(p, bar, *v.measured, s, v.chat_delay);
        if (v.plan) draw_marks(p, bar, v, s);
        p.restore();
        draw_ticks(p, bar, s, font);
    }
    p.setPen(QPen(kFrame, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(bar.adjusted(0.5, 0.5, -0.5, -0.5));
    // Last, so that the veil covers parts, curves and frame alike; the ticks below the bar stay
    // clear.
    if (v.stale) veil(p, bar, font, core::stale_key(v));
    p.restore();
}

void paint_overview(QPainter& p, const QRectF& band, const core::PlanView& v, Span span) {
    p.save();
    p.fillRect(band, QColor(0xee, 0xf1, 0xf4));
    if (v.plan && length_of(v) > 0.0) {
        const Scale whole = scale_of(band, v, {});
        draw_segments(p, band, v, whole);
        if (!span.whole()) {
            const Scale shown = scale_of(band, v, span);
            // At least 3 pixels wide, as 10 s of three hours over 900 pixels would be less than
            // one.
            const QRectF frame(whole.x(shown.from), band.top(),
                               std::max(3.0, whole.x(shown.to) - whole.x(shown.from)),
                               band.height());
            p.fillRect(band, QColor(255, 255, 255, 120));  // the rest of the recording, veiled
            p.fillRect(frame, QColor(0x2a, 0x6f, 0xdb, 50));
            p.setPen(QPen(QColor(0x1a, 0x2b, 0x44), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRect(frame.adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
    p.restore();
}

// The inverse of Scale::x: with 60 to 100 s over 400 pixels from 10, x 110 is 70 s. Only the
// area's left edge and width count, so the whole area and its bar_rect give the same moment.
double time_at(const QRectF& area, const core::PlanView& v, double x, Span span) {
    if (area.width() <= 0.0 || length_of(v) <= 0.0) return 0.0;
    const Scale s = scale_of(area, v, span);
    return std::clamp(s.from + (x - area.left()) / area.width() * (s.to - s.from), s.from, s.to);
}

// Unlike time_at this does not clamp: a moment outside the span gives an x outside the area, which
// a caller has to expect.
double x_of(const QRectF& area, const core::PlanView& v, double t, Span span) {
    if (length_of(v) <= 0.0) return area.left();
    return scale_of(area, v, span).x(t);
}

QImage timeline_image(const core::PlanView& v, QSize size, const QFont& font) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QFontMetrics fm(font);
    const double margin = 12.0;
    const double lines = 2.0 * fm.lineSpacing() + 6.0;
    const QRectF area(margin, margin, size.width() - 2 * margin,
                      std::max(10.0, size.height() - 2 * margin - lines));
    paint_strip(p, area, v, font);
    QFont bold = font;
    bold.setBold(true);
    p.setPen(kText);
    p.setFont(bold);
    // drawText takes the baseline, so the font's ascent is added to the top of the line.
    double y = area.bottom() + 6.0 + fm.ascent();
    p.drawText(QPointF(margin, y), QString::fromStdString(core::lengths_line(v)));
    p.setFont(font);
    y += fm.lineSpacing();
    // Each class's total behind a square of its colour, as a legend of the strip.
    double x = margin;
    const double square = fm.ascent() * 0.8;
    for (const core::TotalPart& part : core::totals(v)) {
        p.fillRect(QRectF(x, y - square, square, square), part_colour(part));
        x += square + 5.0;
        const QString text = QString::fromStdString(part.text);
        p.setPen(kText);
        p.drawText(QPointF(x, y), text);
        x += fm.horizontalAdvance(text) + 18.0;
    }
    // The chat's curve, by a stroke of its colour.
    if (v.measured && !v.measured->chat.empty()) {
        p.setPen(QPen(CHAT_COLOUR, 2.0));
        p.drawLine(QPointF(x, y - square / 2), QPointF(x + 2 * square, y - square / 2));
        x += 2 * square + 5.0;
        p.setPen(kText);
        p.drawText(QPointF(x, y), QString::fromStdString(i18n::tr("legend_chat")));
    }
    p.end();
    return image;
}

QString chat_legend(const core::PlanView& v) {
    if (!v.measured || v.measured->chat.empty()) return {};
    // The label is escaped because the result is rich text, and both values go in by one arg call,
    // so that a percent sign in the label is not taken for a place marker.
    return QStringLiteral("<span style=\"color:%1\">&#8212;</span>&nbsp;%2")
        .arg(CHAT_COLOUR.name(), QString::fromStdString(i18n::tr("legend_chat")).toHtmlEscaped());
}

Failure save_timeline_png(const core::PlanView& v, QSize size, const std::string& path) {
    QFont font;
    // A fourteenth of the height within limits: 200 pixels give a font of 14, while 100 would give
    // 7 and get 10.
    font.setPixelSize(std::clamp(size.height() / 14, 10, 16));
    const QImage image = timeline_image(v, size, font);
    // Encoded in memory first, so that a failing encoder leaves the file at `path` untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(image)) return cannot_write(path, writer.errorString().toStdString());
    return media::write_whole_file(path, png.toStdString());
}

}  // namespace brelvik::picture
