/*
 * Builds the main window and runs analysis and build as jobs on worker threads. A handler checks
 * the file fields, then start_job locks the buttons and starts a thread with the job body. The
 * body reports through reporter(), whose log and progress calls cross the bridge to the UI thread,
 * and one of the two endings gives the buttons back. Stopping is a request: stop() sets a flag
 * that the job has to read. Captions are registered with their catalogue keys, so that a language
 * change can relabel them.
 */
#include "app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>

#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "media/process.h"
#include "media/tools.h"

namespace brelvik::ui {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString trq(const char* key) { return qs(i18n::tr(key)); }

// Qt's filter syntax: "Name (*.a *.b)". "*.*" would hide files without a dot outside Windows.
QString filter(const char* name_key, const QString& patterns) {
    // Callers part the patterns with semicolons: "*.mp4;*.mkv" becomes "*.mp4 *.mkv" inside the
    // brackets.
    QString p = patterns;
    p.replace(';', ' ');
#ifndef _WIN32
    if (p == "*.*") p = "*";
#endif
    return trq(name_key) + " (" + p + ")";
}

// Jobs started and not yet ended, over all windows of the process; start_job raises it and the two
// endings lower it.
std::atomic<int> g_running_jobs{0};

}  // namespace

void default_error_box(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

// The casts give null for a null widget too, so that case also returns false.
bool set_caption(QWidget* widget, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(text);
    } else {
        return false;
    }
    return true;
}

App::App(i18n::Settings settings, QWidget* parent) : QWidget(parent), _settings(std::move(settings)) {
    setWindowTitle(QString::fromUtf8(WINDOW_TITLE));
    resize(1160, 940);
    // The controls must exist before set_status and the button states below touch them.
    _build_ui();
    set_status(i18n::tr("status_ready"));
    btn_analyze->setEnabled(true);
    btn_build->setEnabled(false);
    btn_stop->setEnabled(false);
}

// A window can be destroyed without a close event, so the bridge is told here as well, while the
// members still exist.
App::~App() { m_bridge.set_closing(); }

// Captions the widget in the current language and registers it for _refresh_i18n. The registry's
// QPointer turns null when the widget is deleted, so entries need no removal.
template <typename W>
W* App::keyed(W* widget, const char* key) {
    set_caption(widget, trq(key));
    _i18n_widgets.emplace_back(widget, key);
    return widget;
}

void App::_build_ui() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(12, 12, 12, 12);

    // Header: program name at the left, language selector at the right.
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QString::fromUtf8(APP_NAME), this);
    QFont title_font = title->font();
    title_font.setPointSize(16);
    title_font.setBold(true);
    title->setFont(title_font);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(keyed(new QLabel(this), "label_lang"));
    header->addSpacing(6);
    cb_lang = new QComboBox(this);
    for (const auto& code : i18n::LANGS()) cb_lang->addItem(qs(code));
    cb_lang->setCurrentText(qs(i18n::current_lang()));
    // `activated` fires only for a choice by the user, so setCurrentText above does not save the
    // settings.
    connect(cb_lang, &QComboBox::activated, this, [this](int) { _on_lang_change(); });
    header->addWidget(cb_lang);
    page->addLayout(header);
    page->addSpacing(10);

    // Input and output rows.
    auto* rows = new QGridLayout();
    rows->setColumnStretch(1, 1);
    // `entry` is a reference to the member pointer, so each call fills in ent_input or ent_output
    // itself.
    auto add_row = [&](int r, const char* label_key, QLineEdit*& entry, const char* btn_key,
                       void (App::*pick)()) {
        rows->addWidget(keyed(new QLabel(this), label_key), r, 0);
        auto* line = new QHBoxLayout();
        entry = new QLineEdit(this);
        line->addWidget(entry, 1);
        line->addSpacing(6);
        auto* btn = keyed(new QPushButton(this), btn_key);
        connect(btn, &QPushButton::clicked, this, pick);
        line->addWidget(btn);
        rows->addLayout(line, r, 1);
    };
    add_row(0, "row_input", ent_input, "btn_pick_video", &App::pick_input);
    add_row(1, "row_output", ent_output, "btn_pick_output", &App::pick_output);
    rows->setVerticalSpacing(12);
    page->addLayout(rows);

    // Basic panel: for now the one-click run.
    auto* basic = keyed(new QGroupBox(this), "frame_basic_title");
    auto* basic_layout = new QVBoxLayout(basic);
    basic_layout->setContentsMargins(10, 10, 10, 10);
    btn_basic_run = keyed(new QPushButton(basic), "btn_basic_run");
    connect(btn_basic_run, &QPushButton::clicked, this, &App::run_basic);
    basic_layout->addWidget(btn_basic_run);
    page->addWidget(basic);
    page->addSpacing(10);

    status = new QLabel(this);
    page->addWidget(status);
    pb = new QProgressBar(this);
    pb->setRange(0, 100);
    pb->setValue(0);
    page->addWidget(pb);
    page->addSpacing(10);

    // Actions and log.
    auto* actions = keyed(new QGroupBox(this), "row_actions");
    auto* act = new QHBoxLayout(actions);
    btn_analyze = keyed(new QPushButton(actions), "btn_analyze");
    btn_build = keyed(new QPushButton(actions), "btn_build");
    btn_stop = keyed(new QPushButton(actions), "btn_stop");
    connect(btn_analyze, &QPushButton::clicked, this, &App::analyze);
    connect(btn_build, &QPushButton::clicked, this, &App::build);
    connect(btn_stop, &QPushButton::clicked, this, &App::stop);
    act->addWidget(btn_analyze);
    act->addSpacing(8);
    act->addWidget(btn_build);
    act->addSpacing(8);
    act->addWidget(btn_stop);
    act->addStretch(1);
    page->addWidget(actions);

    log = new QPlainTextEdit(this);
    log->setReadOnly(true);
    page->addWidget(log, 1);
}

void App::flush() {
    // Shows a report at once, also while the UI thread is busy in a long handler.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void App::logline(const std::string& text) {
    log->appendPlainText(qs(text));
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    flush();
}

void App::set_status(const std::string& text) {
    status->setText(qs(text));
    flush();
}

void App::set_progress(double fraction) {
    // Clamped before rounding: 0.456 shows as 46, and 1.2 as 100.
    const double pct = clamp(fraction * 100.0, 0.0, 100.0);
    pb->setValue(static_cast<int>(std::lround(pct)));
    flush();
}

QString App::input_file() const { return ent_input->text(); }
QString App::output_file() const { return ent_output->text(); }
void App::set_input_file(const QString& path) { ent_input->setText(path); }
void App::set_output_file(const QString& path) { ent_output->setText(path); }

void App::error_box(const char* key) { m_error_box(this, trq("msg_err_title"), trq(key)); }

// Runs on the UI thread. The callers have already checked that no job is running; nothing here
// refuses a second one.
void App::start_job(const JobBody& body, const char* status_key) {
    // Cleared before the thread starts, or a stop meant for the last job would end this one.
    _stop = false;
    btn_analyze->setEnabled(false);
    btn_build->setEnabled(false);
    btn_basic_run->setEnabled(false);
    btn_stop->setEnabled(true);
    set_progress(0.0);
    set_status(i18n::tr(status_key));
    // Marked and counted before the thread starts, so that even a body that finishes at once ends
    // a job already counted.
    m_job_running = true;
    ++g_running_jobs;
    // The lambda holds its own copy of the body, so replacing the window's job later does not
    // disturb a running one.
    QThread* worker = QThread::create([this, body] {
        if (body) body(*this);
    });
    // The thread object has no parent; it deletes itself through the event loop once the body has
    // returned.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Must run exactly once per started analysis, because the count is lowered without a check.
// btn_build is left as it stands, so an analysis that ends without a timeline does not open the
// build.
void App::end_analysis_job() {
    btn_analyze->setEnabled(true);
    btn_stop->setEnabled(false);
    btn_basic_run->setEnabled(true);
    m_job_running = false;
    --g_running_jobs;
}

// The counterpart for a build. It enables btn_build again, so the same timeline can be built once
// more.
void App::end_build_job() {
    btn_analyze->setEnabled(true);
    btn_build->setEnabled(true);
    btn_stop->setEnabled(false);
    btn_basic_run->setEnabled(true);
    m_job_running = false;
    --g_running_jobs;
}

void App::analyze() {
    // Guards calls that do not come from the button, which is disabled during a job.
    if (m_job_running) return;
    // Only this copy is trimmed; the text in the field keeps its spaces.
    const std::string in = text::trim(input_file().toStdString());
    if (in.empty() || !media::path_exists(in)) {
        error_box("err_missing_input");
        return;
    }
    start_job(m_analyze_job, "status_analyzing");
}

void App::build() {
    if (m_job_running) return;
    const std::string in = text::trim(input_file().toStdString());
    const std::string out = text::trim(output_file().toStdString());
    if (in.empty() || !media::path_exists(in)) {
        error_box("err_missing_input");
        return;
    }
    if (out.empty()) {
        error_box("err_missing_output");
        return;
    }
    // A timeline never set and one without entries are refused alike.
    if (!_timeline || _timeline->empty()) {
        error_box("err_analyze_first");
        return;
    }
    start_job(m_build_job, "status_building");
}

void App::run_basic() {
    if (m_job_running) return;
    const std::string in = text::trim(input_file().toStdString());
    const std::string out = text::trim(output_file().toStdString());
    if (in.empty() || !media::path_exists(in)) {
        error_box("err_missing_input");
        return;
    }
    // analyze() does not need the output path, but checking it here reports a missing one before
    // the long analysis and not after it.
    if (out.empty()) {
        error_box("err_missing_output");
        return;
    }
    // Set before analyze(), because the worker may already be running when that call returns.
    _auto_build_after_analyze = true;
    analyze();
}

void App::stop() {
    // The buttons stay locked until the job notices the flag and its ending runs.
    _stop = true;
    set_status(i18n::tr("status_stop_requested"));
}

void App::pick_input() {
    const QString path = QFileDialog::getOpenFileName(
        this, trq("dlg_pick_video"), QString(),
        filter("filetype_video", "*.mp4;*.mkv;*.mov;*.webm;*.m4v") + ";;" +
            filter("filetype_all", "*.*"));
    if (path.isEmpty()) return;
    set_input_file(path);
    // A path already entered is kept; only an empty field gets the proposal.
    if (output_file().isEmpty()) {
        set_output_file(qs(paths::default_output_for(path.toStdString())));
    }
}

void App::pick_output() {
    QFileDialog dialog(this, trq("dlg_pick_output"), QString(), filter("filetype_mp4", "*.mp4"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an ending gets one: "final" becomes "final.mp4".
    dialog.setDefaultSuffix("mp4");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    set_output_file(dialog.selectedFiles().front());
}

void App::pick_music() {
    const QString path = QFileDialog::getOpenFileName(
        this, trq("dlg_pick_music"), QString(),
        filter("filetype_audio", "*.mp3;*.wav;*.m4a;*.aac;*.flac") + ";;" +
            filter("filetype_all", "*.*"));
    if (path.isEmpty()) return;
    m_music_path = path;
    // _build_ui creates no music field, so the pointer can be null; the path is kept in
    // m_music_path either way.
    if (ent_music) ent_music->setText(path);
}

void App::_on_lang_change() {
    std::string code = text::to_lower(cb_lang->currentText().toStdString());
    if (code.empty()) code = "en";
    i18n::set_lang(code);
    // Read back after set_lang, so the saved setting names the language in force and not merely
    // the one asked for.
    _settings["lang"] = i18n::current_lang();
    i18n::save_settings(_settings);
    _refresh_i18n();
}

// The status line and the log are not registered, so they keep the old language until new text is
// written.
void App::_refresh_i18n() {
    for (const auto& [widget, key] : _i18n_widgets) {
        if (widget) set_caption(widget, qs(i18n::tr(key)));
    }
}

JobReporter App::reporter() {
    JobReporter r;
    // The inner lambdas hold their argument by reference, so they may run only while `call` has
    // not returned. The reporter itself holds `this` and must not outlive the window.
    r.log = [this](const std::string& line) { m_bridge.call([&] { logline(line); }); };
    r.progress = [this](double f) { m_bridge.call([&] { set_progress(f); }); };
    // Reads the atomic flag directly, so a job sees a stop without waiting for the UI thread.
    r.stop_requested = [this] { return _stop.load(); };
    return r;
}

// Static and process-wide: it acts when any window still has a job, and leaves the children alone
// when none has.
void App::abandon_running_jobs() {
    if (g_running_jobs.load() > 0) media::terminate_running_children();
}

void App::closeEvent(QCloseEvent* event) {
    // Told before the base class handles the event, so the bridge knows of the closing before the
    // window goes.
    m_bridge.set_closing();
    QWidget::closeEvent(event);
}

}  // namespace brelvik::ui
