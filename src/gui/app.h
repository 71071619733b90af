// The main window: the user's state, the controls bound to the parameter model, job control and
// the window's side of the jobs. Jobs run on worker threads and reach the window only through
// the bridge, which carries every call out on the UI thread and waits.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/basic_mode.h"
#include "core/parameters.h"
#include "core/preflight.h"
#include "common/types.h"
#include "common/version.h"
#include "config/settings.h"
#include "ui_bridge.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;

namespace brelvik::gui {

inline constexpr const char* APP_NAME = "Brelvik";
inline constexpr const char* APP_VERSION = brelvik::VERSION;
// "Brelvik v4.4.1 – Smart Highlights"
inline const std::string WINDOW_TITLE = std::string(APP_NAME) + " " + APP_VERSION + " – Smart Highlights";
inline constexpr const char* APP_USER_MODEL_ID = "com.kalvora.brelvik";
// The maker's web site, opened by the footer link.
inline constexpr const char* MAKER_URL = "https://kalvora.com/brelvik";

// How the window shows an error or information box; replaceable so that tests can record it.
using MessageBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
using ErrorBox = MessageBox;
void default_error_box(QWidget* parent, const QString& title, const QString& text);
void default_info_box(QWidget* parent, const QString& title, const QString& text);

// Window size for the first showing: screen W x H and the page's height (0 when empty).
QSize initial_window_size(int screen_w, int screen_h, int page_height);

class App : public QWidget {
public:
    explicit App(config::Settings settings, QWidget* parent = nullptr);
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

    // Presets, Basic mode and the Advanced view.
    void apply_preset();
    void _apply_basic_mapping();
    void _capture_baseline();
    void _sync_music_controls();
    void _on_basic_mute_toggle();
    void _save_basic_action_level();
    void _save_basic_focus();
    void _show_action_level_info();
    void _toggle_advanced();
    void _autosize_initial();
    const std::optional<core::Baseline>& baseline() const { return _baseline; }

    // The job bodies, run on worker threads; replaceable for tests. Each must end with its
    // ending (end_analysis_job / end_build_job) carried out on the UI thread.
    using JobBody = std::function<void(App&)>;
    void set_analyze_job(JobBody body) { m_analyze_job = std::move(body); }
    void set_build_job(JobBody body) { m_build_job = std::move(body); }
    void set_error_box(MessageBox box) { m_error_box = std::move(box); }
    void set_info_box(MessageBox box) { m_info_box = std::move(box); }

    // The endings the job bodies hand over (on the UI thread). A completed analysis shows its
    // status and enables Build; a failed one shows the error status and, while the log is out of
    // sight (the Advanced view hidden), the logged error in a box; a stopped one shows nothing.
    // Every ending gives the buttons back and clears the one-click request, which after a
    // completed analysis starts the build once the ending is done.
    void finish_analysis(bool completed, const std::string& error);
    void finish_build(bool succeeded);

    // Endings of the two jobs: button states given back (run on the UI thread).
    void end_analysis_job();
    void end_build_job();

    const UiBridge& bridge() const { return m_bridge; }
    bool job_running() const { return m_job_running; }

    core::ParameterModel& params() { return m_params; }
    QString input_file() const;
    QString output_file() const;
    void set_input_file(const QString& path);
    void set_output_file(const QString& path);

    std::atomic<bool> _stop{false};
    std::optional<Timeline> _timeline;
    bool _auto_build_after_analyze = false;
    config::Settings _settings;

    // Controls that job control, the language change and the tests address by name.
    QPushButton* btn_analyze = nullptr;
    QPushButton* btn_build = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_basic_run = nullptr;
    QPushButton* btn_music_basic = nullptr;
    QLabel* status = nullptr;
    QProgressBar* pb = nullptr;
    QPlainTextEdit* log = nullptr;
    QComboBox* cb_lang = nullptr;
    QComboBox* cb_preset = nullptr;
    QComboBox* cb_beh_m = nullptr;
    QComboBox* cb_beh_l = nullptr;
    QComboBox* cb_aud_m = nullptr;
    QComboBox* cb_aud_l = nullptr;
    QLineEdit* ent_input = nullptr;
    QLineEdit* ent_output = nullptr;
    QLineEdit* ent_music_basic = nullptr;
    QSlider* slider = nullptr;
    QLabel* level_label = nullptr;
    QWidget* adv_container = nullptr;
    QScrollArea* scroll = nullptr;
    QWidget* page = nullptr;

    // Registered captions: (widget, catalogue key), in order of registration.
    const std::vector<std::pair<QPointer<QWidget>, std::string>>& caption_registry() const {
        return _i18n_widgets;
    }

    // Ends the running job's child processes and removes its scratch folders; for a window
    // that closes while a job runs.
    static void abandon_running_jobs();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _setup_style();
    void _build_ui();
    QWidget* build_header();
    QWidget* build_basic_panel();
    QWidget* build_advanced();
    QWidget* build_footer();
    template <typename W>
    W* keyed(W* widget, const char* key);
    void start_job(const JobBody& body, const char* status_key);
    void error_box(const char* key);
    // Shows the refusal in an error box; true when there was one.
    bool refused(const std::optional<core::Refusal>& refusal);
    // The checks before a build: output not the input or the music, media usable, output
    // writable.
    bool output_refused();
    void flush();

    core::ParameterModel m_params;
    std::optional<core::Baseline> _baseline;
    UiBridge m_bridge{this};
    JobBody m_analyze_job;
    JobBody m_build_job;
    MessageBox m_error_box = default_error_box;
    MessageBox m_info_box = default_info_box;
    bool m_job_running = false;
    std::vector<std::pair<QPointer<QWidget>, std::string>> _i18n_widgets;
    std::vector<QWidget*> _advanced_frames;
    QPixmap m_logo;
    QPixmap m_background;
};

// Sets the caption of a label, button, check box or titled frame; false for other widgets.
bool set_caption(QWidget* widget, const QString& text);

}  // namespace brelvik::gui
