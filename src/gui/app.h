// The main window: the composition of the header, the path rows, the Basic panel, the status
// line and progress bar, the Advanced view and the footer, with job control and the window's
// side of the jobs. Jobs run on worker threads and reach the window only through the bridge,
// which carries every call out on the UI thread and waits.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "advanced_panel.h"
#include "basic_panel.h"
#include "captions.h"
#include "common/types.h"
#include "common/version.h"
#include "config/settings.h"
#include "job_bar.h"
#include "job_control.h"
#include "jobs/analysis_job.h"
#include "jobs/preflight.h"
#include "model/basic_mode.h"
#include "model/parameters.h"
#include "scoring/plan.h"
#include "settings_writer.h"
#include "shorts_dialog.h"
#include "strip_marks.h"
#include "strip_plan.h"
#include "strip_player.h"
#include "timeline_strip.h"
#include "track_row.h"
#include "ui_bridge.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class QVBoxLayout;

namespace brelvik::gui {

inline constexpr const char* APP_NAME = "Brelvik";
inline constexpr const char* APP_VERSION = brelvik::VERSION;
// "Brelvik v4.4.1 – Smart Highlights"
inline const std::string WINDOW_TITLE =
    std::string(APP_NAME) + " " + APP_VERSION + " – Smart Highlights";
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

// The user's state that the widgets are bound to. It is a base of the window placed before
// QWidget, so it outlives every widget bound to it.
struct WindowState {
    core::ParameterModel m_params;
};

class App : private WindowState, public QWidget {
  public:
    explicit App(config::Settings settings, QWidget* parent = nullptr);
    ~App() override;

    // The reports of a job, shown on the UI thread.
    void logline(const std::string& text);
    void set_status(const std::string& text);
    void set_progress(double fraction);

    // Job control (app_jobs.cpp).
    void analyze();
    void build();
    void run_basic();
    void stop();

    // File choosers.
    void pick_input();
    void pick_output();
    void pick_music();
    void pick_chat();
    // Writes the last analysis's cut for a video editor, in the format chosen in a save dialog.
    void export_for_editor();
    // Writes vertical shorts of the plan's best moments beside the output, as a job, after
    // asking how (see ShortsDialog).
    void export_shorts();

    // Language change from the selector, and relabelling of every registered caption.
    void _on_lang_change();
    void _refresh_i18n();
    // The code of the language chosen in the selector ("en" when none is).
    std::string lang_code() const;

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

    // The job bodies, run on worker threads (the window's own: use_window_jobs); replaceable for
    // tests. Each must end with its ending (finish_… or end_…_job) carried out on the UI thread.
    using JobBody = std::function<void(App&)>;
    void set_analyze_job(JobBody body) { m_analyze_job = std::move(body); }
    void set_build_job(JobBody body) { m_build_job = std::move(body); }
    void set_shorts_job(JobBody body) { m_shorts_job = std::move(body); }
    // How the window asks about the shorts, starting from the last choice: the choice, or
    // nothing when the user cancels; replaceable for tests.
    using ShortsChooser = std::function<std::optional<ShortsChoice>(App&, const ShortsChoice&)>;
    void set_shorts_chooser(ShortsChooser choose) { m_shorts_chooser = std::move(choose); }
    // The dialog itself, over a picture of the plan's best moment.
    static std::optional<ShortsChoice> choose_shorts(App& app, const ShortsChoice& start);
    void set_error_box(MessageBox box) { m_error_box = std::move(box); }
    // How the window asks a yes/no question, and how it opens a file or folder with the desktop;
    // replaceable for tests.
    using Question =
        std::function<bool(QWidget* parent, const QString& title, const QString& text)>;
    void set_question(Question ask) { m_question = std::move(ask); }
    // The opener returns false when the desktop has nothing to open the path with.
    using Opener = std::function<bool(const QString&)>;
    void set_opener(Opener open) { m_open = std::move(open); }
    // How the window asks whether to replace an existing output ("Replace" / "Cancel"): true to
    // replace; replaceable for tests.
    void set_replace_question(Question ask) { m_replace_question = std::move(ask); }
    void set_info_box(MessageBox box) { m_info_box = std::move(box); }
    // How the window asks where to save: (parent, title, start path, filters, chosen filter) ->
    // the path, empty when cancelled; replaceable for tests.
    using SaveChooser =
        std::function<QString(QWidget*, const QString&, const QString&, const QString&, QString*)>;
    void set_save_chooser(SaveChooser choose) { m_save_chooser = std::move(choose); }

    // The endings the job bodies hand over (on the UI thread). A completed analysis shows its
    // status and enables Build; a failed one shows the error status and, while the log is out of
    // sight (the Advanced view hidden), the logged error in a box; a stopped one shows nothing.
    // Every ending gives the buttons back and clears the one-click request, which after a
    // completed analysis starts the build once the ending is done.
    void finish_analysis(bool completed, const Failure& failure);
    void finish_build(bool succeeded);
    // The shorts job ended: the clips written (best first) and, when it failed, why; a stop
    // ends it with nothing to say.
    void finish_shorts(const std::vector<std::string>& written, const Failure& failure);
    // What a shorts job writes (read on the UI thread as it starts): the recording, the folder,
    // the plan's windows and the choice made.
    struct ShortsWork {
        std::string input;
        std::string folder;
        core::AnalysisResult moments;
        ShortsChoice choice;
    };
    ShortsWork shorts_work() const;
    // Where the shorts go: the output's folder, else the recording's.
    std::string shorts_folder() const;
    // A completed analysis: its series are kept and its plan shown in the timeline strip, which
    // follows every later change of a setting (see StripPlan).
    void keep_analysis(const core::AnalysisResult& result);
    // The button states given back (run on the UI thread).
    void end_analysis_job();
    void end_build_job();

    const UiBridge& bridge() const { return m_bridge; }
    bool job_running() const { return m_jobs.running(); }
    // The jobs' state: running, Stop, the timeline to build, the one-click run's steps.
    JobControl& jobs() { return m_jobs; }
    const JobControl& jobs() const { return m_jobs; }

    core::ParameterModel& params() { return m_params; }
    QString input_file() const;
    QString output_file() const;
    void set_input_file(const QString& path);
    void set_output_file(const QString& path);

    // The controls, for job control, the language change and the tests.
    QPushButton* btn_analyze() const { return m_advanced->analyze_button(); }
    QPushButton* btn_build() const { return m_advanced->build_button(); }
    QPushButton* btn_stop() const { return m_advanced->stop_button(); }
    QPushButton* btn_export() const { return m_advanced->export_button(); }
    QPushButton* btn_shorts() const { return m_advanced->shorts_button(); }
    QPushButton* btn_basic_run() const { return m_basic->run_button(); }
    QPushButton* btn_music_basic() const { return m_basic->music_button(); }
    QLabel* status() const { return m_status; }
    QProgressBar* pb() const { return m_pb; }
    QPlainTextEdit* log() const { return m_advanced->log(); }
    QComboBox* cb_lang() const { return m_lang; }
    QComboBox* cb_preset() const { return m_advanced->preset_combo(); }
    QComboBox* cb_beh_m() const { return m_advanced->mid_behavior_combo(); }
    QComboBox* cb_beh_l() const { return m_advanced->low_behavior_combo(); }
    QComboBox* cb_aud_m() const { return m_advanced->mid_audio_combo(); }
    QComboBox* cb_aud_l() const { return m_advanced->low_audio_combo(); }
    QLineEdit* ent_input() const { return m_input; }
    QLineEdit* ent_output() const { return m_output; }
    QLineEdit* ent_music_basic() const { return m_basic->music_entry(); }
    QSlider* slider() const { return m_basic->slider(); }
    QLabel* level_label() const { return m_basic->level_label(); }
    QWidget* adv_container() const { return m_advanced; }
    QScrollArea* scroll() const { return m_scroll; }
    QWidget* page() const { return m_page; }
    StripPlan* strip_plan() const { return m_plan; }
    // Whether the first size, fitted to the screen, has been given (a moment after start).
    bool first_sized() const { return m_sized; }
    JobBar* job_bar() const { return m_bar; }
    TimelineStrip* timeline_strip() const { return m_strip; }
    StripMarks* strip_marks() const { return m_marks; }
    StripPlayer* strip_player() const { return m_player; }
    TrackRow* track_row() const { return m_track_row; }
    // Probes the input's audio tracks now, when the input changed since the last probe (it
    // also happens by itself shortly after the input changes).
    void refresh_tracks();

    // Registered captions: (widget, catalogue key), in order of registration.
    const std::vector<Captions::Entry>& caption_registry() const { return m_captions.entries(); }

    // Ends the running job's child processes and removes its scratch folders; for a window
    // that closes while a job runs.
    static void abandon_running_jobs();
    // The native window is gone: the program ends without asking anything.
    void window_lost() { m_bridge.set_closing(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_ui();
    void build_status(QVBoxLayout* col);
    // Scrolls the page so that the part is in view (its top, when it is taller than the view).
    void bring_into_view(QWidget* part);
    void sync_export_button();
    void watch_input();
    // Refuses, with a box, a chosen audio track the input does not have.
    bool tracks_refused();
    QWidget* build_header();
    QLayout* build_path_rows();
    QWidget* build_footer();
    void relabel_footer();
    void start_job(const JobBody& body, JobBar::Phase phase, const QString& step,
                   const char* status_key = nullptr);
    // Refuses, with a box, a Build or Export whose plan is missing or out of date.
    bool plan_refused();
    // Asks before a job that would replace an existing output; true when the user declines.
    bool replace_declined();
    // The output follows the input while it is the path the window filled in.
    void follow_input();
    // The chat log row follows the input: a log of its name beside it, else nothing.
    void find_chat_log();
    // Opens a finished file or its folder; says so in the bar when the desktop cannot.
    void open_path(const QString& path);
    void error_box(const char* key);
    // The checks before a job; false (with the box shown) when something is missing or refused.
    bool paths_ready(bool needs_output);
    bool refused(const std::optional<core::Refusal>& refusal);
    bool output_refused();
    // Where the file dialogs open: the folder last used.
    QString last_dir() const;
    void keep_dir_of(const QString& path);
    // An open-file dialog in the folder last used; the folder of the chosen file is kept.
    QString choose_file(const char* title_key, const char* type_key, const char* patterns);

    SettingsWriter m_settings;
    Captions m_captions;
    std::optional<core::Baseline> _baseline;
    UiBridge m_bridge{this};
    JobBody m_analyze_job;
    JobBody m_build_job;
    JobBody m_shorts_job;
    ShortsChooser m_shorts_chooser;
    ShortsChoice m_shorts_choice;  // the choice of the shorts job running or last run
    MessageBox m_error_box = default_error_box;
    MessageBox m_info_box = default_info_box;
    Question m_question;
    Question m_replace_question;
    SaveChooser m_save_chooser;
    Opener m_open;
    QString m_filled_output;  // the output path the window filled in last
    JobControl m_jobs;
    JobBar* m_bar = nullptr;
    bool m_sized = false;  // the first size, fitted to the screen, was given
    BasicPanel* m_basic = nullptr;
    AdvancedPanel* m_advanced = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_pb = nullptr;
    QComboBox* m_lang = nullptr;
    QLineEdit* m_input = nullptr;
    QLineEdit* m_chat = nullptr;
    QLineEdit* m_output = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    QLabel* m_footer = nullptr;
    TimelineStrip* m_strip = nullptr;
    TrackRow* m_track_row = nullptr;
    StripPlan* m_plan = nullptr;
    StripMarks* m_marks = nullptr;
    StripPlayer* m_player = nullptr;
    QPixmap m_logo;
    std::function<void()> m_relabel_tagline;
    QPixmap m_background;
};

}  // namespace brelvik::gui
