// The window's job control: the checks before a job, its start on a worker thread, Stop, the
// endings, and the file choosers that fill the paths.
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <string_view>
#include <utility>

#include "app.h"
#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "interchange/formats.h"
#include "jobs/build_job.h"
#include "media/process.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "platform/platform.h"
#include "render/export.h"
#include "render/shorts.h"
#include "style.h"

namespace brelvik::gui {
namespace {

// Qt's filter syntax: "Name (*.a *.b)".
QString filter(const char* name_key, const QString& patterns) {
    // Qt separates the patterns of one filter by spaces and whole filters by ";;", while callers
    // here pass patterns joined by single semicolons. So "*.json;*.jsonl" ends up as "(*.json
    // *.jsonl)" after the translated name.
    QString p = patterns;
    p.replace(';', ' ');
    return trq(name_key) + " (" + p + ")";
}

}  // namespace

void App::error_box(const char* key) {
    m_error_box(this, trq("msg_err_title"), trq(key));
}

// Returns true when there was a refusal, after showing its text. Callers can therefore chain
// checks with ||: the first refusal ends the chain, and the user sees one box, not several.
bool App::refused(const std::optional<core::Refusal>& refusal) {
    if (!refusal) return false;
    m_error_box(this, trq("msg_err_title"), qs(i18n::tr(*refusal)));
    return true;
}

// Checks run from the input to the output and stop at the first failure, so at most one box
// appears. With needs_output false an empty output row is accepted, as an analysis or a shorts
// export needs none.
bool App::paths_ready(bool needs_output) {
    const std::string in = paths::given_path(input_file().toStdString());
    if (in.empty()) {
        error_box("err_missing_input");
        return false;
    }
    if (!media::path_exists(in)) {
        m_error_box(this, trq("msg_err_title"),
                    qs(i18n::tr("err_input_not_found", {{"path", in}})));
        return false;
    }
    if (needs_output && text::trim(output_file().toStdString()).empty()) {
        error_box("err_missing_output");
        return false;
    }
    return true;
}

// The files are looked at only once the three paths themselves have passed, since || skips the
// second check after a first refusal.
bool App::output_refused() {
    const std::string in = paths::given_path(input_file().toStdString());
    const std::string out = render::output_path_for(output_file().toStdString());
    const std::string music = text::trim(m_params.text("music_path"));
    return refused(core::check_build_paths(in, out, music)) ||
           refused(core::check_build_files(in, out, music));
}

// Puts the window into its running state, then starts the body on a worker thread. It does not
// test for a job already running, so each caller does that first. The buttons are put back by
// end_analysis_job() or end_build_job(), not here. A null status_key picks the status text by
// phase.
void App::start_job(const JobBody& body, JobBar::Phase phase, const QString& step,
                    const char* status_key) {
    const bool analysing = phase == JobBar::Phase::Analysing;
    m_bar->start(phase, step);
    btn_analyze()->setEnabled(false);
    btn_build()->setEnabled(false);
    btn_basic_run()->setEnabled(false);
    btn_stop()->setEnabled(true);
    set_progress(0.0);
    set_status(i18n::tr(status_key  ? status_key
                        : analysing ? "status_analyzing"
                                    : "status_building"));
    // Must come before sync_export_button(), which reads m_jobs.running() to decide whether the
    // export buttons are enabled.
    m_jobs.started();
    sync_export_button();
    // The body is captured by copy because the thread outlives this call and the caller's
    // reference. It runs off the window's thread.
    QThread* worker = QThread::create([this, body] {
        if (body) body(*this);
    });
    // The thread object has no parent, so it is deleted through its own finished signal. Without
    // this each job would leave one behind.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

bool App::tracks_refused() {
    const std::optional<core::Refusal> missing =
        core::check_tracks(m_params, paths::given_path(input_file().toStdString()));
    if (!missing) return false;
    m_error_box(this, trq("msg_err_title"), qs(i18n::tr(*missing)));
    return true;
}

// When a check refuses, the wish for a following build is cleared too; otherwise a later analysis
// started on its own would show "1/2" and run on into a build. The early return for a running job
// leaves the flag alone, as it may belong to that job.
void App::analyze() {
    if (m_jobs.running()) return;
    if (!paths_ready(false) ||
        refused(core::check_media(paths::given_path(input_file().toStdString()), {})) ||
        tracks_refused()) {
        m_jobs.set_build_follows(false);
        return;
    }
    start_job(m_analyze_job, JobBar::Phase::Analysing, m_jobs.build_follows() ? "1/2" : "");
}

// Tells apart having no plan at all, which asks for a first analysis, from having one that no
// longer fits the settings, which asks for another.
bool App::plan_refused() {
    // A setting changed in this same turn of the event loop is planned first.
    m_plan->settle();
    if (!m_jobs.has_plan()) {
        error_box("err_analyze_first");
        return true;
    }
    if (!m_plan->is_current()) {
        error_box("err_analyze_again");
        return true;
    }
    return false;
}

// True only when the output file exists and the user says no to replacing it. An empty output path
// or a new file asks nothing and returns false.
bool App::replace_declined() {
    const std::string out = render::output_path_for(output_file().toStdString());
    if (out.empty() || !QFileInfo::exists(qs(out))) return false;
    return !m_replace_question(this, trq("replace_title"),
                               qs(i18n::tr("replace_text", {{"path", out}})));
}

void App::build() {
    // The build of a one-click run was asked about with its analysis.
    const bool chained = m_jobs.take_second_step();
    if (m_jobs.running() || !paths_ready(true) || plan_refused() || output_refused()) return;
    // Only a build started on its own asks about replacing the file. In a one-click run the
    // question was put by run_basic(), before the analysis.
    if (!chained && replace_declined()) return;
    start_job(m_build_job, JobBar::Phase::Rendering, chained ? "2/2" : "");
}

// Makes the build's checks ahead of the analysis, so that a long analysis is not spent on an
// output that would then be refused. plan_refused() is left out because the plan is what this
// analysis is about to make; build() checks it afterwards.
void App::run_basic() {
    // These checks include the input's media, so the analysis starts without probing again.
    if (m_jobs.running() || !paths_ready(true) || output_refused() || tracks_refused() ||
        replace_declined())
        return;
    // Set only after every check has passed, so a refused or declined run leaves no build waiting
    // for the next analysis.
    m_jobs.set_build_follows(true);
    start_job(m_analyze_job, JobBar::Phase::Analysing, "1/2");
}

// Only asks for the stop and says so. The buttons and the bar change when the job's own ending
// reaches the finish functions.
void App::stop() {
    m_jobs.request_stop();
    set_status(i18n::tr("status_stop_requested"));
}

// Leaves the build button alone: finish_analysis() enables it only for a completed analysis.
void App::end_analysis_job() {
    btn_analyze()->setEnabled(true);
    btn_stop()->setEnabled(false);
    btn_basic_run()->setEnabled(true);
    m_jobs.ended();
    sync_export_button();
}

// Shared by the build and the shorts export, whatever their result. m_jobs.ended() comes before
// sync_export_button(), which would otherwise still see a running job.
void App::end_build_job() {
    btn_analyze()->setEnabled(true);
    btn_build()->setEnabled(true);
    btn_stop()->setEnabled(false);
    btn_basic_run()->setEnabled(true);
    m_jobs.ended();
    sync_export_button();
}

// There are three endings: completed, failed with a reason, and neither, which means stopped. The
// status line, the bar and the chained build all follow from these two arguments.
void App::finish_analysis(bool completed, const Failure& failure) {
    if (!completed) m_plan->end_so_far();
    if (completed) {
        set_status(i18n::tr("status_analysis_done"));
        btn_build()->setEnabled(true);
    } else if (failure) {
        set_status(i18n::tr("status_error"));
    }
    const bool chain = m_jobs.analysis_ended(completed);
    end_analysis_job();
    if (completed) {
        m_bar->ended([] { return trq("status_analysis_done"); });
    } else if (failure) {
        m_bar->failed([failure] {
            return qs(i18n::tr("bar_failed_analysis", {{"error", i18n::tr(failure)}}));
        });
    } else {
        m_bar->stopped();
    }
    // Comes after end_analysis_job(), because build() returns at once while a job is running. It
    // is posted to the bridge instead of being called directly from here.
    if (chain) m_bridge.post([this] { build(); });
    if (!completed && failure && !m_params.boolean("show_advanced")) {
        // The box quotes the log's line.
        m_error_box(this, trq("msg_err_title"),
                    qs(i18n::tr("log_err_unknown", {{"msg", i18n::tr(failure)}})));
    }
}

// stop_requested() is read after end_build_job(), so m_jobs.ended() must not clear the request. A
// length that cannot be probed, or a missing plan, is passed to the bar as 0.0.
void App::finish_build(bool succeeded) {
    set_status(i18n::tr(succeeded ? "status_done" : "status_error"));
    end_build_job();
    if (succeeded) {
        const std::string out = render::output_path_for(output_file().toStdString());
        const double in_length = m_jobs.has_plan() ? m_jobs.timeline()->back().end : 0.0;
        m_bar->saved(qs(out), media::ffprobe_duration(out).value_or(0.0), in_length);
    } else if (m_jobs.stop_requested()) {
        m_bar->stopped();
    } else {
        m_bar->failed([] { return trq("bar_failed_build"); });
    }
}

// The child processes are ended first, so that none is still writing into a scratch directory
// while it is being removed.
void App::abandon_running_jobs() {
    media::terminate_running_children();
    media::remove_registered_scratch_dirs();
}

void App::keyPressEvent(QKeyEvent* event) {
    // Escape asks whether to stop the running job.
    if (event->key() == Qt::Key_Escape && m_jobs.running()) {
        // While a job runs, Escape is used up here whatever the answer, and is not passed on to
        // QWidget.
        if (m_question(this, trq("stop_confirm_title"), trq("stop_confirm_text"))) stop();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Declining the question ignores the event, so the window stays open and the job goes on. Once the
// bridge is marked as closing, a further close event does not ask again.
void App::closeEvent(QCloseEvent* event) {
    // Closing the window ends a running job: asked first, as Escape does.
    if (m_jobs.running() && !m_bridge.closing() &&
        !m_question(this, trq("stop_confirm_title"), trq("stop_confirm_text"))) {
        event->ignore();
        return;
    }
    m_bridge.set_closing();
    QWidget::closeEvent(event);
}

QString App::last_dir() const {
    return qs(m_settings.last_dir());
}

// One folder is remembered for all the choosers, so picking music also moves where the next input
// dialog opens.
void App::keep_dir_of(const QString& path) {
    m_settings.keep_last_dir(QFileInfo(path).absolutePath().toStdString());
}

// Returns an empty string when the dialog is cancelled, and the remembered folder then stays as it
// was.
QString App::choose_file(const char* title_key, const char* type_key, const char* patterns) {
    const QString path = QFileDialog::getOpenFileName(
        this, trq(title_key), last_dir(),
        filter(type_key, patterns) + ";;" + filter("filetype_all", platform::all_files_pattern()));
    if (!path.isEmpty()) keep_dir_of(path);
    return path;
}

void App::pick_input() {
    const QString path =
        choose_file("dlg_pick_video", "filetype_video",
                    "*.mp4;*.mkv;*.mov;*.webm;*.m4v;*.flv;*.ts;*.m2ts;*.mts;*.avi;*.wmv;*.mpg;"
                    "*.mpeg;*.3gp;*.ogv");
    if (!path.isEmpty()) set_input_file(path);
}

void App::pick_output() {
    // "Save…" starts at the current output path, else in the folder last used.
    const QString current = output_file().trimmed();
    // Built as an object because the static getSaveFileName() offers no default suffix. With it, a
    // typed name "clip" comes back as "clip.mp4".
    QFileDialog dialog(this, trq("dlg_pick_output"), current.isEmpty() ? last_dir() : current,
                       filter("filetype_mp4", "*.mp4"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("mp4");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    keep_dir_of(dialog.selectedFiles().front());
    set_output_file(dialog.selectedFiles().front());
}

// Both buttons need a finished plan and no running job. Call this after either of the two changes,
// since nothing here watches them.
void App::sync_export_button() {
    btn_export()->setEnabled(!m_jobs.running() && m_jobs.has_plan());
    btn_shorts()->setEnabled(!m_jobs.running() && m_jobs.has_plan());
}

// The clips go beside the output, or beside the input when no output is set: an output path of
// "/v/out/cut.mp4" gives "/v/out".
std::string App::shorts_folder() const {
    const std::string out = render::output_path_for(output_file().toStdString());
    const std::string in = paths::given_path(input_file().toStdString());
    return paths::utf8(paths::fs_path(out.empty() ? in : out).parent_path());
}

// Collects what the shorts job needs into one value. The choice comes from m_shorts_choice, so
// export_shorts() stores it before starting the job.
App::ShortsWork App::shorts_work() const {
    ShortsWork w;
    w.input = paths::given_path(input_file().toStdString());
    w.folder = shorts_folder();
    w.moments.windows = m_plan->windows();
    w.moments.duration = m_plan->duration();
    w.choice = m_shorts_choice;
    return w;
}

std::optional<ShortsChoice> App::choose_shorts(App& app, const ShortsChoice& start) {
    // The picture of the best window's middle, where a face camera is sure to show.
    double best_at = app.m_plan->duration() / 2.0, best = -1.0;
    // Starting from -1 lets a window scoring 0 win over the fallback, the middle of the recording.
    // Of equal scores the first wins. With windows scoring 0.4 and 0.9, the second from 60 to 90,
    // the picture is taken at 75.
    for (const ScoreWindow& w : app.m_plan->windows()) {
        if (w.score > best) {
            best = w.score;
            best_at = (w.start + w.end) / 2.0;
        }
    }
    const std::string png =
        media::picture_png(paths::given_path(app.input_file().toStdString()), best_at, 640);
    const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                            static_cast<int>(png.size()), "PNG");
    ShortsDialog dialog(start, picture, qs(app.shorts_folder()), &app);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.choice();
}

void App::export_shorts() {
    if (m_jobs.running() || !paths_ready(false) || plan_refused()) return;
    std::optional<ShortsChoice> chosen =
        m_shorts_chooser(*this, stored_shorts_choice(m_settings.settings()));
    if (!chosen) return;
    // A folder the clips cannot be written to is said before any encode.
    const std::string first =
        paths::utf8(paths::fs_path(shorts_folder()) /
                    paths::fs_path(render::short_file_name(
                        paths::given_path(input_file().toStdString()), 1, 0)));
    if (refused(core::check_output_writable(first))) return;
    // The choice is kept only after the folder has passed, both in the settings, where the next
    // dialog starts from it, and in the member that shorts_work() reads.
    m_settings.keep_value("shorts", shorts_choice_json(*chosen));
    m_shorts_choice = *chosen;
    start_job(m_shorts_job, JobBar::Phase::Rendering, "", "status_shorts");
}

// The job is ended first, so the buttons come back on each path below. A failure is reported ahead
// of a stop request, even when both hold.
void App::finish_shorts(const std::vector<std::string>& written, const Failure& failure) {
    end_build_job();
    const std::string folder = shorts_folder();
    if (failure) {
        set_status(i18n::tr("status_error"));
        logline(i18n::tr("log_err_unknown", {{"msg", i18n::tr(failure)}}));
        m_bar->failed([failure] {
            return qs(i18n::tr("bar_failed_shorts", {{"error", i18n::tr(failure)}}));
        });
        return;
    }
    if (m_jobs.stop_requested()) {
        m_bar->stopped();
        return;
    }
    // Captures copies, because the bar keeps a function, not a text, and may call it after this
    // method has returned.
    const auto done = [n = static_cast<long long>(written.size()), folder] {
        return i18n::tr("status_shorts_done", {{"n", n}, {"folder", folder}});
    };
    set_status(done());
    logline(done());
    // With no clips there is no first file to hand over, and front() on an empty vector is
    // undefined, so the bar gets only the text.
    if (written.empty()) return m_bar->ended([done] { return qs(done()); });
    m_bar->written(qs(written.front()), [done] { return qs(done()); });
}

// Runs within this call, without start_job() or a worker thread.
void App::export_for_editor() {
    if (m_jobs.running() || plan_refused()) return;
    const auto& kinds = interchange::edit_formats();
    QStringList filters;
    for (const auto& k : kinds) filters << QString("%1 (*%2)").arg(k.file_type, k.ext);
    const QString start =
        qs(paths::strip_extension(render::output_path_for(output_file().toStdString())));
    QString chosen_filter = filters.front();
    QString path =
        m_save_chooser(this, trq("dlg_export_editor"), start, filters.join(";;"), &chosen_filter);
    if (path.isEmpty()) return;
    keep_dir_of(path);
    // A name without one of the formats' extensions gets that of the chosen file type.
    if (!interchange::edit_format_for(path.toStdString())) {
        // filters was filled from kinds in the same order, so one index serves both: the second
        // filter chosen for "cut" appends kinds[1].ext. If no filter matches, the path stays as
        // typed.
        for (int i = 0; i < filters.size(); ++i) {
            if (filters[i] == chosen_filter) path += kinds[static_cast<size_t>(i)].ext;
        }
    }
    // The timeline can be dereferenced because plan_refused() has already turned away the case
    // without a plan.
    const interchange::EditPlanResult made =
        interchange::probe_edit_plan(*m_jobs.timeline(), core::read_render_params(m_params));
    const bool relative = m_params.boolean("export_relative");
    // A failure to make the plan is passed on as the reason, and no file is written then.
    const Failure why = made.failure
                            ? made.failure
                            : interchange::write_edit_file(made.plan, path.toStdString(), relative);
    if (why) {
        m_error_box(this, trq("msg_err_title"),
                    qs(i18n::tr("err_export", {{"error", i18n::tr(why)}})));
        return;
    }
    const std::string done = i18n::tr("status_exported", {{"path", path.toStdString()}});
    set_status(done);
    logline(done);
    for (const Failure& note : interchange::edit_notes(made.plan, path.toStdString(), relative)) {
        logline(i18n::tr(note));
    }
    m_bar->ended([path] {
        return qs(i18n::tr("status_exported", {{"path", path.toStdString()}}));
    });
}

void App::pick_chat() {
    const QString path = choose_file("dlg_pick_chat", "filetype_chat", "*.json;*.jsonl;*.csv");
    // Sets the parameter, not the entry. build_path_rows() binds the two, and a dropped chat log
    // takes the same way.
    if (!path.isEmpty()) m_params.set_text("chat_file", path.toStdString());
}

void App::pick_music() {
    const QString path =
        choose_file("dlg_pick_music", "filetype_audio", "*.mp3;*.wav;*.m4a;*.aac;*.flac");
    if (path.isEmpty()) return;
    m_params.set_text("music_path", path.toStdString());
}

}  // namespace brelvik::gui
