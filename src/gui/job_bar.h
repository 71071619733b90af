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

    // A text made in the language of the moment, so that it can be made again after a change.
    using Text = std::function<QString()>;

    JobBar(std::function<void()> stop, std::function<void(const QString&)> open, QWidget* parent);

    // A job starts: "step" is "1/2" or "2/2" in a one-click run, else empty.
    void start(Phase phase, const QString& step);
    // The job's progress fraction over the whole job (the join included).
    void progress(double fraction);
    // The build has gone on to join its clips.
    void joining();
    // The endings; they are said again in the new language after a change.
    void saved(const QString& path, double out_seconds, double in_seconds);
    // Several files written: Play opens the first, Show in folder their folder.
    void written(const QString& first, Text message);
    void failed(Text message);
    void stopped();
    void ended(Text message);
    // The desktop could not open the finished file or its folder: says so with the path, and
    // keeps Play and Show in folder.
    void cannot_open(const QString& path);
    // Relabels after a change of language.
    void relabel();

    QString text() const;  // what the bar says, for tests and accessibility
    QPushButton* stop_button() const { return m_stop; }
    QPushButton* play_button() const { return m_play; }
    QPushButton* folder_button() const { return m_folder; }

  private:
    void show_running();
    void show_ended(Text message, bool with_file);

    std::function<void()> m_stop_job;
    std::function<void(const QString&)> m_open;
    Phase m_phase = Phase::Analysing;
    QString m_step;
    double m_fraction = 0.0;
    bool m_running_two_steps = false;  // a one-click run, between its first start and its end
    bool m_running = false;
    QString m_file;
    const char* m_play_key = "btn_play";  // the highlight, or the first of several files
    Text m_ending;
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
