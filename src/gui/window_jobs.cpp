#include "window_jobs.h"

#include <QPushButton>

#include "core/analysis_job.h"
#include "core/build_job.h"
#include "i18n/catalogue.h"

namespace brelvik::gui {

void WindowJobHost::log(const std::string& line) {
    m_app.bridge().call([&] { m_app.logline(line); });
}

void WindowJobHost::progress(double fraction) {
    m_app.bridge().call([&] { m_app.set_progress(fraction); });
}

void WindowJobHost::status(const std::string& text) {
    m_app.bridge().call([&] { m_app.set_status(text); });
}

void WindowJobHost::store_timeline(const Timeline& timeline) {
    m_app.bridge().call([&] { m_app._timeline = timeline; });
}

void WindowJobHost::analysis_completed() {
    m_app.bridge().call([&] {
        m_app.set_status(i18n::tr("status_analysis_done"));
        m_app.btn_build->setEnabled(true);
    });
}

bool WindowJobHost::take_build_request() {
    return m_app.bridge().get<bool>([&] {
        const bool requested = m_app._auto_build_after_analyze;
        m_app._auto_build_after_analyze = false;
        return requested;
    });
}

void WindowJobHost::start_build_after_ending() {
    // Queued behind the ending, so the build sets the buttons that stay during the build.
    App* app = &m_app;
    m_app.bridge().post([app] { app->build(); });
}

void WindowJobHost::analysis_failed(const std::string& message) {
    // Posted: the job does not wait while the box is open.
    App* app = &m_app;
    m_app.bridge().post([app, message] { app->show_analysis_failure(message); });
}

void WindowJobHost::end_analysis() {
    m_app.bridge().call([&] { m_app.end_analysis_job(); });
}

Timeline WindowJobHost::timeline_for_build() {
    return m_app.bridge().get<Timeline>([&] { return m_app._timeline.value_or(Timeline{}); });
}

void WindowJobHost::end_build() {
    m_app.bridge().call([&] { m_app.end_build_job(); });
}

void run_window_build(App& app) {
    WindowJobHost host(app);
    core::_build_worker(host);
}

void run_window_analysis(App& app) {
    WindowJobHost host(app);
    core::_analyze_worker(host);
}

}  // namespace brelvik::gui
