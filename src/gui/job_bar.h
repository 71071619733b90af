// The slim bar at the bottom of the window: while a job runs, its phase, percentage, time left
// and a Stop button; after it, how it ended (with Play and Show in folder after a success) until
// the next job starts. Hidden before the first job.
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace brelvik::gui {

class JobBar : public QFrame {
  public:
    enum class Phase { Analysing, Rendering, Joining };

    JobBar(std::function<void()> stop, std::function<void(const QString&)> open, QWidget* parent);

    // A job starts: "step" is "1/2" or "2/2" in a one-click run, else empty.
    void start(Phase phase, const QString& step);
    // The job's progress fraction; a build at 100 % before its ending is joining.
    void progress(double fraction);
    // The endings.
    void saved(const QString& path, double out_seconds, double in_seconds);
    void failed(const QString& message);
    void stopped();
    void ended(const QString& message);
    // Relabels after a change of language.
    void relabel();

    QString text() const;  // what the bar says, for tests and accessibility
    QPushButton* stop_button() const { return m_stop; }
    QPushButton* play_button() const { return m_play; }
    QPushButton* folder_button() const { return m_folder; }

  private:
    void show_running();
    void show_ended(const QString& message, bool with_file);

    std::function<void()> m_stop_job;
    std::function<void(const QString&)> m_open;
    Phase m_phase = Phase::Analysing;
    QString m_step;
    double m_fraction = 0.0;
    bool m_running = false;
    QString m_file;
    QElapsedTimer m_clock;
    QLabel* m_phase_label = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_folder = nullptr;
};

// "m:ss" for a number of seconds.
QString clock_text(double seconds);

}  // namespace brelvik::gui
