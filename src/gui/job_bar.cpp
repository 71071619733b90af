#include "job_bar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "i18n/catalogue.h"
#include "style.h"

namespace brelvik::gui {

QString clock_text(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

JobBar::JobBar(std::function<void()> stop, std::function<void(const QString&)> open,
               QWidget* parent)
    : QFrame(parent), m_stop_job(std::move(stop)), m_open(std::move(open)) {
    setObjectName("job_bar");
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    m_phase_label = new QLabel(this);
    m_phase_label->setFont(ui_font(10, true));
    m_detail = new QLabel(this);
    m_stop = new QPushButton(this);
    m_play = new QPushButton(this);
    m_folder = new QPushButton(this);
    row->addWidget(m_phase_label);
    row->addSpacing(10);
    row->addWidget(m_detail, 1);
    row->addWidget(m_play);
    row->addWidget(m_folder);
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_stop_job(); });
    connect(m_play, &QPushButton::clicked, this, [this] { m_open(m_file); });
    connect(m_folder, &QPushButton::clicked, this,
            [this] { m_open(QFileInfo(m_file).absolutePath()); });
    relabel();
    hide();
}

void JobBar::relabel() {
    m_stop->setText(trq("btn_stop"));
    m_play->setText(trq(m_play_key));
    m_folder->setText(trq("btn_show_folder"));
    if (m_running) show_running();
    if (!m_running && m_ending) m_detail->setText(m_ending());
}

namespace {
// Of a one-click run, the share of the whole that its analysis takes, by experience: one decode
// against the build's decode and encode.
constexpr double kAnalysisShare = 0.4;
// The time left is shown once this much of the job is done and this many seconds have gone by:
// earlier, the rate says little.
constexpr double kFirstEstimateShare = 0.05;
constexpr double kFirstEstimateSeconds = 3.0;
}  // namespace

void JobBar::start(Phase phase, const QString& step) {
    // The build of a one-click run goes on from its analysis: one clock and one whole.
    const bool second_step = step == "2/2" && m_running_two_steps;
    m_running_two_steps = step == "1/2" || second_step;
    m_phase = phase;
    m_step = step;
    m_fraction = 0.0;
    m_running = true;
    if (!second_step) m_clock.start();
    m_play->hide();
    m_folder->hide();
    m_stop->show();
    show_running();
    show();
}

void JobBar::progress(double fraction) {
    if (!m_running) return;
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    show_running();
}

void JobBar::joining() {
    if (!m_running || m_phase != Phase::Rendering) return;
    m_phase = Phase::Joining;
    show_running();
}

void JobBar::show_running() {
    const char* key = m_phase == Phase::Analysing   ? "bar_analysing"
                      : m_phase == Phase::Rendering ? "bar_rendering"
                                                    : "bar_joining";
    m_phase_label->setText(trq(key) + (m_step.isEmpty() ? QString() : "  " + m_step));
    // A one-click run counts as one job: its analysis the first share, its build the rest.
    double whole = m_fraction;
    if (m_running_two_steps)
        whole = m_step == "1/2" ? kAnalysisShare * m_fraction
                                : kAnalysisShare + (1.0 - kAnalysisShare) * m_fraction;
    QString detail = QString::number(std::lround(whole * 100.0)) + " %";
    // The time left follows the measured rate once there is enough of it to go by.
    const double elapsed = static_cast<double>(m_clock.elapsed()) / 1000.0;
    if (whole >= kFirstEstimateShare && whole < 1.0 && elapsed >= kFirstEstimateSeconds) {
        const double left = elapsed * (1.0 - whole) / whole;
        detail += "   " + qs(i18n::tr("bar_left", {{"time", clock_text(left).toStdString()}}));
    }
    m_detail->setText(detail);
}

void JobBar::show_ended(Text message, bool with_file) {
    m_running = false;
    m_ending = std::move(message);
    m_phase_label->clear();
    m_detail->setText(m_ending());
    m_stop->hide();
    m_play->setVisible(with_file);
    m_folder->setVisible(with_file);
    show();
}

void JobBar::saved(const QString& path, double out_seconds, double in_seconds) {
    m_file = path;
    m_play_key = "btn_play";
    relabel();
    show_ended(
        [path, out_seconds, in_seconds] {
            return qs(i18n::tr("bar_saved", {{"name", QFileInfo(path).fileName().toStdString()},
                                             {"out", clock_text(out_seconds).toStdString()},
                                             {"input", clock_text(in_seconds).toStdString()}}));
        },
        true);
}

void JobBar::written(const QString& first, Text message) {
    m_file = first;
    m_play_key = "btn_play_first";
    relabel();
    show_ended(std::move(message), true);
}

void JobBar::failed(Text message) {
    show_ended(std::move(message), false);
}

void JobBar::stopped() {
    show_ended([] { return trq("bar_stopped"); }, false);
}

void JobBar::ended(Text message) {
    show_ended(std::move(message), false);
}

void JobBar::cannot_open(const QString& path) {
    if (m_running) return;
    show_ended(
        [path] {
            return qs(i18n::tr("bar_open_failed", {{"path", path.toStdString()}}));
        },
        true);
}

QString JobBar::text() const {
    return (m_phase_label->text() + " " + m_detail->text()).trimmed();
}

}  // namespace brelvik::gui
