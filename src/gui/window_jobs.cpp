/*
 * Runs the analysis, build and shorts jobs on a worker thread and carries their dealings with the
 * window over the app's bridge. Each job body makes a WindowJobHost, passes it to the core
 * function that does the work, then hands the outcome over in one waiting call. Log lines and
 * timelines wait for the UI thread too, while progress and interim results are posted so that the
 * work goes on.
 */
#include "window_jobs.h"

#include <cmath>

#include "jobs/analysis_job.h"
#include "jobs/build_job.h"
#include "jobs/shorts_job.h"

namespace brelvik::gui {

JobReporter WindowJobHost::reporter() {
    JobReporter r;
    App* app = &m_app;
    r.log = [app](const std::string& line) { app->bridge().call([&] { app->logline(line); }); };
    // Progress is posted, not waited for, and only when the whole percentage changes.
    r.progress = [app, shown = m_shown_pct](double f) {
        const int pct = static_cast<int>(std::lround(clamp(f * 100.0, 0.0, 100.0)));
        // Swaps in the new percentage and compares the old one in a single step: 0.424 gives 42
        // and is posted, a following 0.421 gives 42 again and is dropped. The start value of -1
        // lets a first 0 through.
        if (shown->exchange(pct) == pct) return;
        app->bridge().post([app, f] { app->set_progress(f); });
    };
    r.stop_requested = [app] { return app->jobs().stop_requested(); };
    r.joining = [app] { app->bridge().post([app] { app->job_bar()->joining(); }); };
    return r;
}

void WindowJobHost::show_so_far(const core::MeasuredSoFar& so_far) {
    // Posted, not waited for: the analysis goes on while the strip is drawn.
    App* app = &m_app;
    // The posted call runs after this function has returned, so it owns a copy instead of
    // referring to so_far.
    app->bridge().post([app, shown = std::make_shared<const core::MeasuredSoFar>(so_far)] {
        // A post may arrive once the job has ended; it is then dropped.
        if (app->jobs().running()) app->strip_plan()->show_so_far(*shown);
    });
}

void WindowJobHost::store_timeline(const Timeline& timeline) {
    m_app.bridge().call([&] { m_app.jobs().keep_timeline(timeline); });
}

Timeline WindowJobHost::timeline_for_build() {
    // Empty when no timeline is kept, and also when the window is closing.
    return m_app.bridge().get<Timeline>(
        [&] { return m_app.jobs().timeline().value_or(Timeline{}); });
}

void run_window_analysis(App& app) {
    WindowJobHost host(app);
    const core::AnalysisOutcome outcome = core::_analyze_worker(host);
    app.bridge().call([&] {
        // The result is kept before the finish is announced, both within one call, so no other UI
        // event comes between them.
        if (outcome.result) app.keep_analysis(*outcome.result);
        app.finish_analysis(outcome.result.has_value(), outcome.failure);
    });
}

void use_window_jobs(App& app) {
    app.set_analyze_job(run_window_analysis);
    app.set_build_job(run_window_build);
    app.set_shorts_job(run_window_shorts);
}

void run_window_build(App& app) {
    WindowJobHost host(app);
    const render::BuildResult result = core::_build_worker(host);
    app.bridge().call([&] { app.finish_build(result.ok()); });
}

void run_window_shorts(App& app) {
    WindowJobHost host(app);
    // Fetched in one piece up front, so the writing below works from its own copy without going
    // back to the UI thread for it.
    const App::ShortsWork work =
        app.bridge().get<App::ShortsWork>([&] { return app.shorts_work(); });
    Failure failure;
    const std::vector<std::string> written =
        core::write_shorts(host, work.input, work.moments, work.choice.want, work.choice.picture,
                           work.folder, failure);
    app.bridge().call([&] { app.finish_shorts(written, failure); });
}

}  // namespace brelvik::gui
