/*
 * Draws the plan as a strip and turns the pointer and keys on it into requests. TimelineStrip owns
 * the measurements, the plan and the view; its Canvas holds a reference to that view, so a new
 * view needs only a repaint. Mouse positions become recording times through picture::time_at, and
 * x_at leads from a time to a pixel for the selection and the play line. Marks, seeks and play or
 * pause leave through callbacks set by the owner, and each is skipped while it is unset. MomentTip
 * is moved and filled by the Canvas alone.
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
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "i18n/catalogue.h"
#include "picture/timeline_picture.h"
#include "style.h"

namespace brelvik::gui {

// The moment under the pointer: its picture, when the analysis kept one, above its description.
class MomentTip : public QFrame {
  public:
    // A tool tip window of its own, so it can reach beyond the strip. The style rule names the
    // object id because the labels inside are frames too and would otherwise be open to the same
    // border.
    explicit MomentTip(QWidget* parent) : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
        setObjectName("moment_tip");
        setFrameShape(QFrame::Box);
        setStyleSheet("#moment_tip { background: #ffffff; border: 1px solid #b8c2cc; }");
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(6, 6, 6, 6);
        col->setSpacing(4);
        m_picture = new QLabel(this);
        m_picture->setObjectName("moment_picture");
        m_text = new QLabel(this);
        m_text->setFont(ui_font(9));
        col->addWidget(m_picture);
        col->addWidget(m_text);
    }
    // Shows the moment above the pointer, kept on the screen.
    void show_at(const QPoint& global, const QString& text, const std::string* jpeg) {
        // Stays null when there is no JPEG or it cannot be decoded; the picture label is then
        // hidden and the tip shows text alone.
        QPixmap picture;
        if (jpeg) picture.loadFromData(QByteArray::fromStdString(*jpeg), "JPG");
        m_picture->setPixmap(picture);
        m_picture->setVisible(!picture.isNull());
        m_text->setText(text);
        // Has to come before the placing below, which reckons with the width and height of the new
        // content.
        adjustSize();
        QPoint at = global + QPoint(12, -height() - 12);
        if (const QScreen* screen = QGuiApplication::screenAt(global)) {
            const QRect room = screen->availableGeometry();
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow, when the tip is wider than the screen. On a screen from 0
            // to 1919 a tip 300 wide goes no further right than 1619.
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
            // Without room above, the tip goes below the pointer, far enough down not to lie under
            // it.
            if (at.y() < room.top()) at.setY(global.y() + 20);
        }
        move(at);
        show();
    }

  private:
    QLabel* m_picture = nullptr;
    QLabel* m_text = nullptr;
};

// The drawing itself; the pointer's moment is described in a tip with its picture. A drag
// selects a range of the recording for the keys K, C, A and the context menu.
class TimelineStrip::Canvas : public QWidget {
  public:
    // Keeps a reference to the view, so the view must outlive the canvas. The font is set first
    // because the minimum height is worked out from it.
    Canvas(const core::PlanView& view, QWidget* parent) : QWidget(parent), m_view(view) {
        setFont(ui_font(9));
        setMinimumHeight(64 + picture::tick_row_height(font()));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Move events are needed without a pressed button too, so that an open tip follows the
        // pointer.
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
    }
    QSize sizeHint() const override { return {400, minimumHeight()}; }
    QSize minimumSizeHint() const override { return {120, minimumHeight()}; }

    std::function<void(const Mark&)> on_mark;
    std::function<void(double)> on_seek;
    std::function<void()> on_toggle;
    std::optional<double> play_at;

  protected:
    // Painted from back to front: the plan, the see-through selection, then the play line, which
    // stays visible over both.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        picture::paint_strip(p, area(), m_view, font());
        if (m_selection) {
            const QRectF bar = picture::bar_rect(area(), font());
            const double a = x_at(m_selection->first), b = x_at(m_selection->second);
            // At least one pixel wide, so a very short range can still be seen.
            const QRectF r(a, bar.top(), std::max(1.0, b - a), bar.height());
            p.fillRect(r, QColor(0x2a, 0x6f, 0xdb, 60));
            p.setPen(QPen(QColor(0x2a, 0x6f, 0xdb), 1.5));
            p.drawRect(r);
        }
        if (play_at && m_view.plan) {
            const QRectF bar = picture::bar_rect(area(), font());
            const double x = x_at(*play_at);
            p.setPen(QPen(QColor(0x10, 0x10, 0x10), 2.0));
            p.drawLine(QPointF(x, bar.top()), QPointF(x, bar.bottom()));
        }
    }
    // Answers the tool tip request with the canvas's own tip and ends it there. Leave and Hide
    // close the tip but still go on to QWidget.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(e);
            describe(help->pos(), help->globalPos());
            return true;
        }
        if (e->type() == QEvent::Leave || e->type() == QEvent::Hide) m_tip->hide();
        return QWidget::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        m_tip->hide();
        // Other buttons leave the selection alone, so a right click can open the menu for the
        // range just dragged.
        if (e->button() != Qt::LeftButton || !m_view.plan) return QWidget::mousePressEvent(e);
        m_press_x = e->position().x();
        // Dropping the old range here lets the release tell a click from a drag: no selection by
        // then means a click.
        m_selection.reset();
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (m_tip->isVisible()) describe(e->position().toPoint(), e->globalPosition().toPoint());
        // m_press_x is empty when the press did not start here or there was no plan; such a move
        // selects nothing.
        if (!(e->buttons() & Qt::LeftButton) || !m_press_x) return QWidget::mouseMoveEvent(e);
        const double x = e->position().x();
        // Small jitters still count as a click: from a press at 100, a move to 102 selects nothing
        // and one to 103 does.
        if (std::fabs(x - *m_press_x) < kLeastDrag) return;
        // Taking the smaller x first gives the range its start before its end when the drag runs
        // to the left.
        const double a = picture::time_at(area(), m_view, std::min(x, *m_press_x));
        const double b = picture::time_at(area(), m_view, std::max(x, *m_press_x));
        m_selection = std::pair{a, b};
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        mouseMoveEvent(e);
        // A click without a drag plays from there.
        if (m_press_x && !m_selection && on_seek && e->button() == Qt::LeftButton)
            on_seek(picture::time_at(area(), m_view, e->position().x()));
        m_press_x.reset();
    }
    void keyPressEvent(QKeyEvent* e) override {
        const std::optional<MarkKind> kind = e->key() == Qt::Key_K   ? MarkKind::Keep
                                             : e->key() == Qt::Key_C ? MarkKind::Cut
                                             : e->key() == Qt::Key_A ? MarkKind::Automatic
                                                                     : std::optional<MarkKind>();
        // The letters count only without modifiers and with a range to act on; otherwise the key
        // goes on to QWidget, so Ctrl+C is not taken for a cut.
        if (kind && m_selection && e->modifiers() == Qt::NoModifier) return mark(*kind);
        if (e->key() == Qt::Key_Space && on_toggle) return on_toggle();
        // Escape is used up only while there is a range to drop; otherwise it passes on to the
        // parent.
        if (e->key() == Qt::Key_Escape && m_selection) {
            m_selection.reset();
            return update();
        }
        QWidget::keyPressEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        QMenu menu(this);
        for (const auto& [kind, key, letter] :
             {std::tuple{MarkKind::Keep, "mark_keep", "K"},
              std::tuple{MarkKind::Cut, "mark_cut", "C"},
              std::tuple{MarkKind::Automatic, "mark_auto", "A"}}) {
            // The text after the tab is shown in the menu's shortcut column; it binds no key,
            // since keyPressEvent handles the letters.
            QAction* action = menu.addAction(QString::fromStdString(i18n::tr(key)) + "\t" + letter);
            // mark reads the selection without a check, so the entries must be disabled while
            // there is none.
            action->setEnabled(m_selection.has_value());
            connect(action, &QAction::triggered, this, [this, kind = kind] { mark(kind); });
        }
        menu.exec(e->globalPos());
    }

  public:
    MomentTip* tip() const { return m_tip; }

  private:
    // In pixels.
    static constexpr double kLeastDrag = 3.0;

    // Describes the moment at pos, in canvas coordinates, and places the tip by global. A moment
    // without a description closes the tip.
    void describe(const QPoint& pos, const QPoint& global) {
        const double t = picture::time_at(area(), m_view, pos.x());
        const QString text = QString::fromStdString(core::describe_moment(m_view, t));
        if (text.isEmpty()) return m_tip->hide();
        const Thumbnails* pictures = m_view.measured ? &m_view.measured->thumbnails : nullptr;
        m_tip->show_at(global, text, pictures ? pictures->at(t) : nullptr);
    }

    QRectF area() const { return QRectF(rect()).adjusted(1, 1, -1, -1); }
    // The x of a time, taking the end of the last timeline entry as the full width. With a left
    // edge of 1 and a width of 400, second 30 of 120 lies at 101. Without a plan or a length it
    // gives the left edge, which also avoids dividing by zero.
    double x_at(double t) const {
        const double duration =
            m_view.plan && !m_view.plan->timeline.empty() ? m_view.plan->timeline.back().end : 0.0;
        const QRectF a = area();
        return duration > 0.0 ? a.left() + t / duration * a.width() : a.left();
    }
    // Needs a selection. The range is copied and cleared before the callback runs, so a handler
    // that shows a new plan finds the canvas already settled.
    void mark(MarkKind kind) {
        const auto [a, b] = *m_selection;
        m_selection.reset();
        update();
        if (on_mark) on_mark(Mark{a, b, kind});
    }

    const core::PlanView& m_view;
    MomentTip* m_tip = new MomentTip(this);
    // Where the left button went down, in pixels; empty between presses.
    std::optional<double> m_press_x;
    // Start and end in recording time, so the range stays on the same moments when the strip
    // changes width.
    std::optional<std::pair<double, double>> m_selection;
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
    // Stays hidden until show_plan has something to draw.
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
    m_measured = std::move(measured);
    m_plan = std::move(plan);
    m_view = std::move(view);
    // The view holds plain pointers, so they are set to the members that keep the data alive,
    // whatever the caller's view pointed to.
    m_view.measured = m_measured.get();
    m_view.plan = &m_plan;
    relabel();
    show();
}

void TimelineStrip::show_view(core::PlanView view) {
    m_view = std::move(view);
    // The assignment has just overwritten both pointers, so they are set again. Unlike show_plan
    // this does not show a hidden strip.
    m_view.measured = m_measured.get();
    m_view.plan = &m_plan;
    relabel();
}

void TimelineStrip::relabel() {
    m_lengths->setText(QString::fromStdString(core::lengths_line(m_view)));
    // The totals double as the legend: each behind a square of its colour in the strip.
    QString legend;
    for (const core::TotalPart& part : core::totals(m_view)) {
        // Both values go in with one arg call, so a percent sign followed by a digit in the text
        // is not taken for a placeholder. The text is escaped because the label reads rich text.
        legend += QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2&nbsp;&nbsp; ")
                      .arg(picture::part_colour(part).name(),
                           QString::fromStdString(part.text).toHtmlEscaped());
    }
    m_totals->setText(legend.trimmed());
    m_canvas->update();
}

}  // namespace brelvik::gui
