/*
 * Paints a recording's plan as a horizontal strip and builds the PNG picture around it.
 * duration_of sets the time scale; paint_strip then layers segment fills, curves, the user's
 * marks, ticks, the frame and, for a stale view, the veil, so the order of the calls decides what
 * covers what. timeline_image calls paint_strip and adds two lines of text below it, and
 * save_timeline_png encodes that image. The drawing helpers divide by the duration and some read
 * v.plan unchecked, so they rely on paint_strip's test for both. time_at applies the same scale
 * backwards to a position on the strip.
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

namespace brelvik::picture {
namespace {

const QColor kFrame{0xb8, 0xc2, 0xcc};
const QColor kHatch{0x9a, 0xa3, 0xad};
const QColor kText{0x1a, 0x2b, 0x44};

// The plan's end comes before the measured duration, so a view with both is scaled to its last
// segment; this relies on the timeline being in time order. With neither the result is 0, which
// paint_strip takes as nothing to draw.
double duration_of(const core::PlanView& v) {
    if (v.plan && !v.plan->timeline.empty()) return v.plan->timeline.back().end;
    return v.measured ? v.measured->duration : 0.0;
}

// The largest value of each pixel column, scaled to the series' largest value (0..1).
template <typename Value>
std::vector<double> columns(size_t n, double duration, int width, Value&& at) {
    // -1 marks a column that no sample fell into, as distinct from a real 0; draw_curve skips it.
    std::vector<double> out(static_cast<size_t>(std::max(width, 1)), -1.0);
    double top = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const auto [t, value] = at(i);
        if (t < 0 || t > duration) continue;
        // A sample at the very end would land one past the last column: with width 100 and
        // duration 200, t = 200 gives 100, which is held to 99.
        const auto x = std::min(out.size() - 1, static_cast<size_t>(t / duration * width));
        out[x] = std::max(out[x], value);
        top = std::max(top, value);
    }
    // Without a value above 0 the result is empty, so no curve is drawn and nothing is divided by
    // 0.
    if (top <= 0.0) return {};
    for (double& c : out) c = c < 0 ? -1.0 : c / top;
    return out;
}

void draw_curve(QPainter& p, const QRectF& bar, const std::vector<double>& cols, const QColor& c) {
    if (cols.empty()) return;
    QPainterPath path;
    bool open = false;
    // Two pixels stay free above and below the curve: in a bar 44 high h is 40, so 1.0 lies 2
    // below the top and 0.5 lies 22 above the bottom.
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

void draw_segments(QPainter& p, const QRectF& bar, const core::PlanView& v, double duration) {
    const double scale = bar.width() / duration;
    for (const Segment& seg : v.plan->timeline) {
        // At least one pixel wide, so that a very short segment still shows; the next segment is
        // painted later and covers what sticks out into it.
        const QRectF r(bar.left() + seg.start * scale, bar.top(),
                       std::max(1.0, (seg.end - seg.start) * scale), bar.height());
        if (core::factor_of(v, seg) == 0.0) {
            p.fillRect(r, CUT_COLOUR);
            p.fillRect(r, QBrush(kHatch, Qt::BDiagPattern));
        } else {
            p.fillRect(r, class_colour(seg.cls, seg.speech));
        }
    }
}

// The user's marks over the plan: a band along the top and a frame round each marked stretch.
void draw_marks(QPainter& p, const QRectF& bar, const core::PlanView& v, double duration) {
    const double scale = bar.width() / duration;
    for (const Segment& seg : v.plan->timeline) {
        if (seg.mark == MarkKind::Automatic) continue;
        const QColor c = seg.mark == MarkKind::Keep ? KEEP_MARK_COLOUR : CUT_MARK_COLOUR;
        const QRectF r(bar.left() + seg.start * scale, bar.top(),
                       std::max(2.0, (seg.end - seg.start) * scale), bar.height());
        // The band takes a quarter of a low bar, 4 pixels at height 16, and at most 6.
        p.fillRect(QRectF(r.left(), r.top(), r.width(), std::min(6.0, r.height() / 4.0)), c);
        p.setPen(QPen(c, 2.0));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the frame
        // inside the stretch.
        p.drawRect(r.adjusted(1.0, 1.0, -1.0, -1.0));
    }
}

void draw_curves(QPainter& p, const QRectF& bar, const Measurements& m, double duration) {
    // One column per whole pixel of the bar. Each series is scaled by its own peak, so the heights
    // of the two curves cannot be compared with each other.
    const int width = static_cast<int>(std::floor(bar.width()));
    draw_curve(p, bar,
               columns(m.audio.size(), duration, width,
                       [&](size_t i) {
                           return std::pair{m.audio.times[i], m.audio.rms[i]};
                       }),
               LOUDNESS_COLOUR);
    draw_curve(p, bar,
               columns(m.motion.size(), duration, width,
                       [&](size_t i) {
                           return std::pair{m.motion[i].time, m.motion[i].value};
                       }),
               MOTION_COLOUR);
}

// Ticks at a round step that leaves room for each label.
void draw_ticks(QPainter& p, const QRectF& bar, double duration, const QFont& font) {
    const QFontMetrics fm(font);
    const double label =
        fm.horizontalAdvance(QString::fromStdString(core::clock_text(duration))) + 24.0;
    double step = 0.0;
    // Takes the first step whose distance on the bar holds a label: for 600 s on 800 pixels and a
    // label of 70, steps of 10, 15 and 30 give about 13, 20 and 40 pixels, and 60 gives 80 and is
    // chosen. When none is wide enough, the last and largest stays.
    for (double s : {10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0,
                     10800.0, 21600.0}) {
        step = s;
        if (s / duration * bar.width() >= label) break;
    }
    p.setFont(font);
    p.setPen(kText);
    const double y = bar.bottom();
    // The small allowance keeps the tick at the very end when the duration lies a rounding error
    // below a multiple of the step.
    for (double t = 0.0; t <= duration + 1e-9; t += step) {
        const double x = bar.left() + t / duration * bar.width();
        p.drawLine(QPointF(x, y), QPointF(x, y + 4.0));
        const QString text = QString::fromStdString(core::clock_text(t));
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
    // The plate fits the text plus 24 pixels but stays within the bar; text that no longer fits is
    // shortened with an ellipsis below.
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

// Speech outranks the class. L leaves the switch for the blue at the end, which also serves a
// value outside the enumeration.
QColor class_colour(SegmentClass c, bool speech) {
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

// A user's mark beats a cut, and a cut beats class and speech, so a part marked Keep has the
// mark's colour even if cut is set.
QColor part_colour(const core::TotalPart& part) {
    if (part.mark != MarkKind::Automatic)
        return part.mark == MarkKind::Keep ? KEEP_MARK_COLOUR : CUT_MARK_COLOUR;
    return part.cut ? CUT_COLOUR : class_colour(part.cls, part.speech);
}

// draw_ticks starts its text 5 pixels below the bar, so the 8 added here leave 3 under it; change
// the two together.
int tick_row_height(const QFont& font) {
    return QFontMetrics(font).height() + 8;
}

// Left and width stay those of the area, which lets time_at work from the area without knowing the
// font.
QRectF bar_rect(const QRectF& area, const QFont& font) {
    QRectF bar = area;
    bar.setBottom(area.bottom() - tick_row_height(font));
    return bar;
}

void paint_strip(QPainter& p, const QRectF& area, const core::PlanView& v, const QFont& font) {
    const QRectF bar = bar_rect(area, font);
    const double duration = duration_of(v);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(bar, Qt::white);
    if (v.plan && duration > 0.0) {
        draw_segments(p, bar, v, duration);
        if (v.measured) draw_curves(p, bar, *v.measured, duration);
        draw_marks(p, bar, v, duration);
        draw_ticks(p, bar, duration, font);
    }
    p.setPen(QPen(kFrame, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(bar.adjusted(0.5, 0.5, -0.5, -0.5));
    // The veil covers the bar alone, so the tick labels stay at full contrast.
    if (v.stale) veil(p, bar, font, core::stale_key(v));
    p.restore();
}

double time_at(const QRectF& area, const core::PlanView& v, double x) {
    const double duration = duration_of(v);
    if (area.width() <= 0.0) return 0.0;
    // Positions beyond either end count as that end. With left 10, width 200 and 120 s, x = 60
    // gives 0.25 and so 30 s.
    return std::clamp((x - area.left()) / area.width(), 0.0, 1.0) * duration;
}

QImage timeline_image(const core::PlanView& v, QSize size, const QFont& font) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QFontMetrics fm(font);
    const double margin = 12.0;
    // Room for the two text lines and the gap above them: with a line spacing of 16 that is 38, so
    // a picture 200 high leaves 138 for the strip.
    const double lines = 2.0 * fm.lineSpacing() + 6.0;
    const QRectF area(margin, margin, size.width() - 2 * margin,
                      std::max(10.0, size.height() - 2 * margin - lines));
    paint_strip(p, area, v, font);
    QFont bold = font;
    bold.setBold(true);
    p.setPen(kText);
    p.setFont(bold);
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
    // The painter must let go of the image before it is handed to the caller.
    p.end();
    return image;
}

Failure save_timeline_png(const core::PlanView& v, QSize size, const std::string& path) {
    QFont font;
    // The text grows with the picture within limits: height 200 gives 14 pixels, 120 gives 8
    // raised to 10, and 300 gives 21 lowered to 16.
    font.setPixelSize(std::clamp(size.height() / 14, 10, 16));
    const QImage image = timeline_image(v, size, font);
    // Encoding goes to memory first, so a failing encoder is reported before the target path is
    // written.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(image)) return cannot_write(path, writer.errorString().toStdString());
    return media::write_whole_file(path, png.toStdString());
}

}  // namespace brelvik::picture
