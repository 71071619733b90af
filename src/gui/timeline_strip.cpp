#include "timeline_strip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "picture/timeline_picture.h"
#include "style.h"

namespace brelvik::gui {

// The drawing itself; the pointer's moment is described in a tooltip.
class TimelineStrip::Canvas : public QWidget {
  public:
    Canvas(const core::PlanView& view, QWidget* parent) : QWidget(parent), m_view(view) {
        setFont(ui_font(9));
        setMinimumHeight(64 + picture::tick_row_height(font()));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMouseTracking(true);
    }
    QSize sizeHint() const override { return {400, minimumHeight()}; }
    QSize minimumSizeHint() const override { return {120, minimumHeight()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        picture::paint_strip(p, area(), m_view, font());
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(e);
            const double t = picture::time_at(area(), m_view, help->pos().x());
            const QString text = QString::fromStdString(core::describe_moment(m_view, t));
            if (text.isEmpty()) {
                QToolTip::hideText();
            } else {
                QToolTip::showText(help->globalPos(), text, this);
            }
            return true;
        }
        return QWidget::event(e);
    }

  private:
    QRectF area() const { return QRectF(rect()).adjusted(1, 1, -1, -1); }
    const core::PlanView& m_view;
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
    hide();
}

QWidget* TimelineStrip::canvas() const {
    return m_canvas;
}

void TimelineStrip::show_plan(std::shared_ptr<const Measurements> measured, scoring::Plan plan,
                              core::PlanView view) {
    m_measured = std::move(measured);
    m_plan = std::move(plan);
    m_view = std::move(view);
    m_view.measured = m_measured.get();
    m_view.plan = &m_plan;
    relabel();
    show();
}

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
        legend += QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2&nbsp;&nbsp; ")
                      .arg(picture::part_colour(part).name(),
                           QString::fromStdString(part.text).toHtmlEscaped());
    }
    m_totals->setText(legend.trimmed());
    m_canvas->update();
}

}  // namespace brelvik::gui
