/*
 * Draws the recording and its plan as a bar over time, and turns the mouse, wheel, pinch and keys
 * into zooming, scrolling, seeking and marking. Canvas holds the stretch shown, the selection and
 * the play position, and passes marks, seeks and play toggles out through callbacks, which may be
 * unset. It draws from the strip's own m_view by reference. That view points to the series and the
 * plan the strip holds, so show_plan() and show_view() set both pointers again whenever they
 * replace it.
 */
#include "timeline_strip.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "i18n/catalogue.h"
#include "moment_tip.h"
#include "picture/timeline_picture.h"
#include "style.h"

namespace brelvik::gui {

// The drawing itself; the pointer's moment is described in a tip with its picture. A drag
// selects a range of the recording for the keys K, C, A and the context menu. The wheel (or a
// pinch, or +, − and 0) zooms around the pointer; when zoomed, an overview of the whole
// recording along the top frames the stretch shown, and the view scrolls with Shift and the
// wheel, the arrow keys, or a drag on the overview.
class TimelineStrip::Canvas : public QWidget {
  public:
    // Keeps a reference to the view, not a copy: what the strip assigns to it appears at the next
    // paint, so each such change must be followed by an update().
    Canvas(const core::PlanView& view, QWidget* parent) : QWidget(parent), m_view(view) {
        setFont(ui_font(9));
        // Room for the overview is reserved even while it is not drawn, so zooming in does not
        // change the height of the widget.
        setMinimumHeight(64 + kOverview + picture::tick_row_height(font()));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Without tracking, moves with no button held would not arrive, and an open tip could not
        // follow the pointer.
        setMouseTracking(true);
        // The keys below reach the canvas only while it has the focus, which a click gives it.
        setFocusPolicy(Qt::ClickFocus);
    }
    QSize sizeHint() const override { return {400, minimumHeight()}; }
    QSize minimumSizeHint() const override { return {120, minimumHeight()}; }

    std::function<void(const Mark&)> on_mark;
    std::function<void(double)> on_seek;
    std::function<void()> on_toggle;
    std::optional<double> play_at;

    picture::Span span() const { return m_span; }
    void show_span(double from, double to) { set(picture::placed(from, to, reach())); }
    void zoom(double factor, double at) { set(picture::zoomed(m_span, factor, at, reach())); }
    void scroll_by(double fraction) { set(picture::scrolled(m_span, fraction, reach())); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!m_span.whole()) picture::paint_overview(p, overview(), m_view, m_span);
        picture::paint_strip(p, area(), m_view, font(), m_span);
        if (m_selection) {
            const QRectF bar = picture::bar_rect(area(), font());
            // The selection is kept in seconds, so it stays on its moments when the view changes,
            // and its ends are clipped to the bar here. One wholly to the right is skipped: with a
            // bar ending at 400 and a selection from 450 to 500, a is 450 and b is 400.
            const double a = std::max(bar.left(), x_at(m_selection->first));
            const double b = std::min(bar.right(), x_at(m_selection->second));
            if (b >= a) {
                // At least one pixel wide, so a short selection stays visible when the whole
                // recording is shown.
                const QRectF r(a, bar.top(), std::max(1.0, b - a), bar.height());
                p.fillRect(r, QColor(0x2a, 0x6f, 0xdb, 60));
                p.setPen(QPen(QColor(0x2a, 0x6f, 0xdb), 1.5));
                p.drawRect(r);
            }
        }
        if (play_at && m_view.plan) {
            const QRectF bar = picture::bar_rect(area(), font());
            const double x = x_at(*play_at);
            if (x >= bar.left() && x <= bar.right()) {
                p.setPen(QPen(QColor(0x10, 0x10, 0x10), 2.0));
                p.drawLine(QPointF(x, bar.top()), QPointF(x, bar.bottom()));
            }
        }
    }
    bool event(QEvent* e) override {
        // Qt sends this when the pointer rests on the widget; handling it here puts the moment's
        // own tip in place of the standard one.
        if (e->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(e);
            describe(help->pos(), help->globalPos());
            return true;
        }
        if (e->type() == QEvent::NativeGesture) {
            const auto* g = static_cast<QNativeGestureEvent*>(e);
            if (g->gestureType() == Qt::ZoomNativeGesture) {
                // The gesture's value is a change around 1: 0.1 zooms by 1.1 and -0.1 by 0.9.
                zoom(1.0 + g->value(), time_of(g->position().x()));
                return true;
            }
        }
        if (e->type() == QEvent::Leave || e->type() == QEvent::Hide) m_tip->hide();
        return QWidget::event(e);
    }
    void wheelEvent(QWheelEvent* e) override {
        // With neither a plan nor series there is nothing to zoom, and the base class gets the
        // event.
        if (!m_view.plan && !m_view.measured) return QWidget::wheelEvent(e);
        const QPoint turn = e->angleDelta();
        // A sideways turn, or Shift with the wheel, scrolls; the wheel (and Ctrl with it, which
        // is how touchpads pinch) zooms around the pointer.
        const bool sideways = turn.x() != 0 && std::abs(turn.x()) > std::abs(turn.y());
        const double notches = static_cast<double>(sideways ? turn.x() : turn.y()) /
                               static_cast<double>(QWheelEvent::DefaultDeltasPerStep);
        if (sideways || (e->modifiers() & Qt::ShiftModifier)) {
            // One positive notch gives -0.1, the same step as the left arrow key.
            scroll_by(-0.1 * notches);
        } else {
            // The power makes notches add up evenly: two at once zoom by 1.5625, as two single
            // ones do, and one back by 0.8 undoes one forward. Touchpads may send parts of a
            // notch.
            zoom(std::pow(kZoomStep, notches), time_of(e->position().x()));
        }
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        m_tip->hide();
        if (e->button() != Qt::LeftButton || !m_view.plan) return QWidget::mousePressEvent(e);
        // The 2 extra pixels lie within the 3-pixel gap that area() leaves under the overview, so
        // a press just below the band still moves the view. It sets no m_press_x, and the
        // selection is kept.
        if (!m_span.whole() && e->position().y() < overview().bottom() + 2.0) {
            m_moving_view = true;
            centre_on_overview(e->position().x());
            return;
        }
        // From here the press may become a click or a drag; which one is open until the pointer
        // has moved kLeastDrag pixels.
        m_press_x = e->position().x();
        m_selection.reset();
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (m_moving_view && (e->buttons() & Qt::LeftButton)) {
            centre_on_overview(e->position().x());
            return;
        }
        if (m_tip->isVisible()) describe(e->position().toPoint(), e->globalPosition().toPoint());
        if (!(e->buttons() & Qt::LeftButton) || !m_press_x) return QWidget::mouseMoveEvent(e);
        const double x = e->position().x();
        // The distance is taken from the press, not from the last move. Coming back to within 3
        // pixels of the press leaves the last selection as it was.
        if (std::fabs(x - *m_press_x) < kLeastDrag) return;
        m_selection = std::pair{time_of(std::min(x, *m_press_x)), time_of(std::max(x, *m_press_x))};
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (m_moving_view) {
            m_moving_view = false;
            return;
        }
        mouseMoveEvent(e);
        // A click without a drag plays from there.
        if (m_press_x && !m_selection && on_seek && e->button() == Qt::LeftButton)
            on_seek(time_of(e->position().x()));
        // Cleared only after the test above, which needs it: a release whose press did not begin
        // on the bar has no m_press_x and seeks nowhere.
        m_press_x.reset();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Other keys leave this empty; the optional in the last branch makes the whole expression
        // an optional.
        const std::optional<MarkKind> kind = e->key() == Qt::Key_K   ? MarkKind::Keep
                                             : e->key() == Qt::Key_C ? MarkKind::Cut
                                             : e->key() == Qt::Key_A ? MarkKind::Automatic
                                                                     : std::optional<MarkKind>();
        // Keys with a modifier are let through, so Ctrl+C, for one, does not cut the selection.
        if (kind && m_selection && e->modifiers() == Qt::NoModifier) return mark(*kind);
        if (e->key() == Qt::Key_Space && on_toggle) return on_toggle();
        // Escape is used up only when there is a selection to drop; otherwise it goes on to the
        // base class.
        if (e->key() == Qt::Key_Escape && m_selection) {
            m_selection.reset();
            return update();
        }
        if (zoom_key(e)) return;
        QWidget::keyPressEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        QMenu menu(this);
        for (const auto& [kind, key, letter] :
             {std::tuple{MarkKind::Keep, "mark_keep", "K"},
              std::tuple{MarkKind::Cut, "mark_cut", "C"},
              std::tuple{MarkKind::Automatic, "mark_auto", "A"}}) {
            // The tab puts the letter in the menu's shortcut column. It is only shown there;
            // keyPressEvent handles the key itself.
            QAction* action = menu.addAction(QString::fromStdString(i18n::tr(key)) + "\t" + letter);
            action->setEnabled(m_selection.has_value());
            // The kind is copied into the handler, because the loop's variables are gone by the
            // time exec() runs the menu.
            connect(action, &QAction::triggered, this, [this, kind = kind] { mark(kind); });
        }
        menu.exec(e->globalPos());
    }

  public:
    MomentTip* tip() const { return m_tip; }
    QPoint point_at(double t) const {
        const QRectF bar = picture::bar_rect(area(), font());
        return {static_cast<int>(std::lround(x_at(t))), static_cast<int>(bar.center().y())};
    }

  private:
    // In pixels; a shorter movement still counts as a click.
    static constexpr double kLeastDrag = 3.0;
    static constexpr double kZoomStep = 1.25;     // per notch of the wheel and per key press
    static constexpr int kOverview = 12;          // the overview's height, over the bar when zoomed
    static constexpr double kFramePixels = 12.0;  // a frame's width at the deepest zoom

    // The keys of video editors: + (or =) and − zoom around the play position (else the
    // middle), 0 (or \) shows the whole recording, the arrows scroll, Home and End go to the ends.
    bool zoom_key(QKeyEvent* e) {
        const auto [a, b] = shown();
        // With 100 s to 200 s shown, a play position of 120 s is the centre of the zoom; one at
        // 250 s is out of sight, so the middle, 150 s, is used.
        const double at = play_at && *play_at >= a && *play_at <= b ? *play_at : (a + b) / 2.0;
        switch (e->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                zoom(kZoomStep, at);
                return true;
            case Qt::Key_Minus:
            case Qt::Key_Underscore:
                zoom(1.0 / kZoomStep, at);
                return true;
            case Qt::Key_0:
            case Qt::Key_Backslash:
                show_span(0.0, picture::length_of(m_view));
                return true;
            case Qt::Key_Left:
            case Qt::Key_Right:
                // With the whole recording shown there is nothing to scroll, and returning false
                // passes the key on to the base class.
                if (m_span.whole()) return false;
                scroll_by(e->key() == Qt::Key_Left ? -0.1 : 0.1);
                return true;
            case Qt::Key_Home:
            case Qt::Key_End: {
                if (m_span.whole()) return false;
                // Kept within the recording, the stretch ends at its end.
                const double from = e->key() == Qt::Key_Home ? 0.0 : picture::length_of(m_view);
                // The length of the stretch is kept, so Home and End move the view without
                // changing the zoom.
                show_span(from, from + (b - a));
                return true;
            }
            default:
                return false;
        }
    }

    // The recording's length and the shortest stretch shown: a frame of the recording
    // kFramePixels wide (at 60 frames a second when its rate is not known).
    picture::Reach reach() const {
        const Measurements* m = m_view.measured;
        const double frame =
            m && m->rate_num > 0 && m->rate_den > 0
                ? static_cast<double>(m->rate_den) / static_cast<double>(m->rate_num)
                : 1.0 / 60.0;
        // At 30 frames a second and an area 1200 pixels wide, the shortest stretch is 1200 / 12 =
        // 100 frames, or about 3.33 s.
        return {picture::length_of(m_view), frame * std::max(1.0, area().width()) / kFramePixels};
    }
    std::pair<double, double> shown() const { return picture::shown(m_span, reach()); }
    void set(picture::Span span) {
        m_span = span;
        update();
    }
    void centre_on_overview(double x) {
        const QRectF band = overview();
        // The position along the band gives the time to centre on: halfway across, in a recording
        // of 3600 s, is 1800 s. Clamping lets a drag run past either end of the band.
        const double t = std::clamp((x - band.left()) / std::max(1.0, band.width()), 0.0, 1.0) *
                         picture::length_of(m_view);
        set(picture::centred(m_span, t, reach()));
    }

    void describe(const QPoint& pos, const QPoint& global) {
        const double t = time_of(pos.x());
        const QString text = QString::fromStdString(core::describe_moment(m_view, t));
        // No text for this moment hides a tip left over from another one.
        if (text.isEmpty()) return m_tip->hide();
        const Thumbnails* pictures = m_view.measured ? &m_view.measured->thumbnails : nullptr;
        m_tip->show_at(global, text, pictures ? pictures->at(t) : nullptr);
    }

    // The bar and its ticks: all of the canvas but the overview's band when zoomed.
    QRectF area() const {
        QRectF a = QRectF(rect()).adjusted(1, 1, -1, -1);
        // When zoomed, the overview and its gap take 15 pixels, which moves the top from 1 to 16.
        // The width stays the same, so the shortest stretch in reach() does not depend on the
        // zoom.
        if (!m_span.whole()) a.setTop(a.top() + kOverview + 3);
        return a;
    }
    QRectF overview() const {
        const QRectF a = QRectF(rect()).adjusted(1, 1, -1, -1);
        return {a.left(), a.top(), a.width(), static_cast<double>(kOverview)};
    }
    // This and x_at use the same area, view and span as paint_strip, so that clicks, the selection
    // and the play line agree with the drawing.
    double time_of(double x) const { return picture::time_at(area(), m_view, x, m_span); }
    double x_at(double t) const { return picture::x_of(area(), m_view, t, m_span); }
    // Needs a selection and does not test for one: keyPressEvent checks first, and the context
    // menu disables its entries without one. The range is copied out before the reset, and on_mark
    // runs last, when the canvas has already let the selection go.
    void mark(MarkKind kind) {
        const auto [a, b] = *m_selection;
        m_selection.reset();
        update();
        if (on_mark) on_mark(Mark{a, b, kind});
    }

    const core::PlanView& m_view;
    MomentTip* m_tip = new MomentTip(this);
    std::optional<double> m_press_x;
    std::optional<std::pair<double, double>> m_selection;
    picture::Span m_span;
    bool m_moving_view = false;
};

TimelineStrip::TimelineStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("timeline_strip");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 10, 0, 0);
    col->setSpacing(4);
    m_canvas = new Canvas(m_view, this);
    col->addWidget(m_canvas);
    auto* row = new QHBoxLayout();
    m_lengths = new QLabel(this);
    QFont bold = ui_font(10);
    bold.setBold(true);
    m_lengths->setFont(bold);
    m_totals = new QLabel(this);
    m_totals->setFont(ui_font(9));
    m_totals->setWordWrap(true);
    m_totals->setTextFormat(Qt::RichText);
    row->addWidget(m_lengths);
    row->addSpacing(16);
    row->addWidget(m_totals, 1);
    col->addLayout(row);
    // Stays hidden until show_plan() brings something to draw.
    hide();
}

void TimelineStrip::set_on_mark(std::function<void(const Mark&)> on_mark) {
    m_canvas->on_mark = std::move(on_mark);
}

void TimelineStrip::set_on_play(std::function<void(double)> on_seek,
                                std::function<void()> on_toggle) {
    m_canvas->on_seek = std::move(on_seek);
    m_canvas->on_toggle = std::move(on_toggle);
}

// An empty value takes the play line away.
void TimelineStrip::set_play_position(std::optional<double> seconds) {
    m_canvas->play_at = seconds;
    m_canvas->update();
}

QWidget* TimelineStrip::moment_tip() const {
    return m_canvas->tip();
}

QWidget* TimelineStrip::canvas() const {
    return m_canvas;
}

void TimelineStrip::show_plan(std::shared_ptr<const Measurements> measured, scoring::Plan plan,
                              core::PlanView view) {
    // The zoom and the position stay for a plan of the same recording (a re-plan, the series
    // filling in); another recording is shown whole.
    const double before = picture::length_of(m_view);
    // The old length and span must be read before m_view is replaced below.
    const picture::Span span = m_canvas->span();
    m_measured = std::move(measured);
    m_plan = std::move(plan);
    m_view = std::move(view);
    // Replacing m_measured may free the old series, so this pointer is renewed before anything
    // draws. The plan is a member whose address stays the same, but the new view must still be
    // pointed at it.
    m_view.measured = m_measured.get();
    m_view.plan = &m_plan;
    const double now = picture::length_of(m_view);
    // An unchanged length keeps the zoom: at 3600 s before and after, a stretch from 600 to 900
    // stays. A change to 1800 shows 0 to 1800, and a view that was whole is placed anew so that it
    // stays whole.
    if (std::fabs(now - before) > 1e-6 || span.whole())
        m_canvas->show_span(0.0, now);
    else
        m_canvas->show_span(span.from, span.to);
    relabel();
    show();
}

void TimelineStrip::show_so_far(std::shared_ptr<const Measurements> measured, scoring::Plan plan,
                                core::PlanView view) {
    // Read before the series are moved away in the next call.
    const double done = measured->duration;
    show_plan(std::move(measured), std::move(plan), std::move(view));
    // Must follow show_plan(), whose relabel() writes the usual lengths and legend that are
    // replaced here.
    m_lengths->setText(QString::fromStdString(
        i18n::tr("strip_so_far", {{"done", core::clock_text(done)},
                                  {"length", core::clock_text(picture::length_of(m_view))}})));
    m_totals->clear();
}

picture::Span TimelineStrip::visible() const {
    return m_canvas->span();
}

// The point is in the canvas's coordinates, not the strip's; the layout's top margin sets the
// canvas 10 pixels lower.
QPoint TimelineStrip::point_at(double t) const {
    return m_canvas->point_at(t);
}

// The series, the plan and the zoom stay as they are; only the view and the texts made from it
// change.
void TimelineStrip::show_view(core::PlanView view) {
    m_view = std::move(view);
    m_view.measured = m_measured.get();
    m_view.plan = &m_plan;
    relabel();
}

void TimelineStrip::relabel() {
    m_lengths->setText(QString::fromStdString(core::lengths_line(m_view)));
    // The totals double as the legend: each behind a square of its colour in the strip.
    QString legend;
    for (const core::TotalPart& part : core::totals(m_view)) {
        // The label shows rich text, so each part is escaped before it goes in. Both values are
        // passed in one arg() call, so a percent sign and digit inside the text are not taken for
        // a placeholder.
        legend += QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2&nbsp;&nbsp; ")
                      .arg(picture::part_colour(part).name(),
                           QString::fromStdString(part.text).toHtmlEscaped());
    }
    legend += picture::chat_legend(m_view);
    m_totals->setText(legend.trimmed());
    // show_view() relies on this call to have its new view painted.
    m_canvas->update();
}

}  // namespace brelvik::gui
