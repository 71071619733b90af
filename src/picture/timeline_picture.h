// The timeline picture: the recording left to right, each segment in its class's colour (speech
// green, cut parts grey and hatched), a loudness and a motion curve over it, and time ticks under
// it. One drawing for the window's strip and the command line's PNG.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include "common/failure.h"
#include "model/plan_view.h"
#include "span.h"

class QPainter;

namespace brelvik::picture {

// The colours, for the parts and for a legend.
QColor class_colour(SegmentClass c, bool speech);
// The colour a part of the totals is drawn in (grey when it is cut).
QColor part_colour(const core::TotalPart& part);
inline const QColor CUT_COLOUR{0xd5, 0xd9, 0xde};
// The user's marks: a band along the top of what they keep or cut.
inline const QColor KEEP_MARK_COLOUR{0x1b, 0x7f, 0x4c};
inline const QColor CUT_MARK_COLOUR{0xb0, 0x2e, 0x26};
inline const QColor LOUDNESS_COLOUR{0x1f, 0x3b, 0x73};
inline const QColor MOTION_COLOUR{0xb3, 0x4d, 0x00};
inline const QColor CHAT_COLOUR{0x7b, 0x2f, 0xa8};

// The legend of the chat's curve ("<span …>—</span> Chat"), as rich text; empty without a chat
// series.
QString chat_legend(const core::PlanView& v);

// The recording's length as the picture shows it: the view's whole length when it is given (a
// plan of what is measured so far), else the plan's end, else the series' length.
double length_of(const core::PlanView& v);

// Height of the tick row under the bar for this font.
int tick_row_height(const QFont& font);
// The bar within the area: all of it but the tick row.
QRectF bar_rect(const QRectF& area, const QFont& font);

// Draws the bar (and the ticks in the bottom tick_row_height of the area) over the span. Nothing
// but the frame without a plan or series; a stale view is veiled with the "analyze again" text.
// Curves are drawn as far as they are measured, the plan's parts as far as it reaches.
void paint_strip(QPainter& p, const QRectF& area, const core::PlanView& v, const QFont& font,
                 Span span = {});

// The whole recording in a thin band, its parts in their colours, with the span framed: the
// overview of a strip that shows a part of it.
void paint_overview(QPainter& p, const QRectF& band, const core::PlanView& v, Span span);

// The moment under the x position of the strip drawn in that area over the span (clamped to
// it), and the x position of a moment.
double time_at(const QRectF& area, const core::PlanView& v, double x, Span span = {});
double x_of(const QRectF& area, const core::PlanView& v, double t, Span span = {});

// The whole picture as the command line writes it: the strip and, under it, the lengths and the
// totals per class, on white.
QImage timeline_image(const core::PlanView& v, QSize size, const QFont& font);

// Writes the picture as PNG under a temporary name, renamed into place when complete; the path
// as the system's bytes. Nothing on success, else why not.
Failure save_timeline_png(const core::PlanView& v, QSize size, const std::string& path);

}  // namespace brelvik::picture
