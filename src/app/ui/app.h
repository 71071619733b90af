// The main window: the user's state, the controls, job control and the window's side of the
// job reporter. Jobs run on worker threads and reach the window only through the bridge.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/types.h"
#include "i18n/settings.h"
#include "ui_bridge.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace brelvik::ui {

inline constexpr const char* APP_NAME = "Brelvik";
inline constexpr const char* APP_VERSION = "v4.4.1";
inline constexpr const char* WINDOW_TITLE = "Brelvik v4.4.1 – Smart Highlights";
inline constexpr const char* APP_USER_MODEL_ID = "com.kalvora.brelvik";

// How the window shows an error box; replaceable so that tests can record it.
using ErrorBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
void default_error_box(QWidget* parent, const QString& title, const QString& text);

class App : public QWidget {
public:
    explicit App(i18n::Settings settings, QWidget* parent = nullptr);
    ~App() override;

    // JobReporter side of the window; each flushes pending redraws.
    void logline(const std::string& text);
    void set_status(const std::string& text);
    void set_progress(double fraction);

    // Job control.
    void analyze();
    void build();
    void run_basic();
    void stop();

    // File choosers.
    void pick_input();
    void pick_output();
    void pick_music();

    // Language change from the selector, and relabelling of every registered caption.
    void _on_lang_change();
    void _refresh_i18n();

    // The job bodies, run on worker threads. Each must end by calling its ending on the UI
    // thread (end_analysis_job / end_build_job); replaceable for tests.
    using JobBody = std::function<void(App&)>;
    void set_analyze_job(JobBody body) { m_analyze_job = std::move(body); }
    void set_build_job(JobBody body) { m_build_job = std::move(body); }
    void set_error_box(ErrorBox box) { m_error_box = std::move(box); }

    // Endings of the two jobs: button states given back (run on the UI thread).
    void end_analysis_job();
    void end_build_job();

    // The reporter a job hands to the core: log, progress and the stop flag, through the bridge.
    JobReporter reporter();
    const UiBridge& bridge() const { return m_bridge; }
    bool job_running() const { return m_job_running; }

    // State of the window (see the field names of the design).
    QString input_file() const;
    QString output_file() const;
    void set_input_file(const QString& path);
    void set_output_file(const QString& path);
    std::atomic<bool> _stop{false};
    std::optional<Timeline> _timeline;
    bool _auto_build_after_analyze = false;
    std::atomic<double> _speech_sens{0.5};
    i18n::Settings _settings;

    // Controls that job control and the tests address by name.
    QPushButton* btn_analyze = nullptr;
    QPushButton* btn_build = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_basic_run = nullptr;
    QLabel* status = nullptr;
    QProgressBar* pb = nullptr;
    QPlainTextEdit* log = nullptr;
    QComboBox* cb_lang = nullptr;
    QLineEdit* ent_input = nullptr;
    QLineEdit* ent_output = nullptr;
    QLineEdit* ent_music = nullptr;

    // Registered captions: (widget, catalogue key), in order of registration.
    const std::vector<std::pair<QPointer<QWidget>, std::string>>& caption_registry() const {
        return _i18n_widgets;
    }

    // Ends the running job's child process and removes its scratch files; for a closing window.
    static void abandon_running_jobs();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build_ui();
    template <typename W>
    W* keyed(W* widget, const char* key);
    void start_job(const JobBody& body, const char* status_key);
    void error_box(const char* key);
    void flush();

    UiBridge m_bridge{this};
    JobBody m_analyze_job;
    JobBody m_build_job;
    ErrorBox m_error_box = default_error_box;
    bool m_job_running = false;
    std::vector<std::pair<QPointer<QWidget>, std::string>> _i18n_widgets;
    QString m_music_path;
};

// Sets the caption of a label, button, check box or titled frame; false for other widgets.
bool set_caption(QWidget* widget, const QString& text);

}  // namespace brelvik::ui
