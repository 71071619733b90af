// The window's side of the core jobs: a JobHost that carries every call out on the UI thread,
// and the two job bodies, which end by handing the outcome to the window.
#pragma once

#include <atomic>
#include <memory>

#include "app.h"
#include "jobs/job_host.h"

namespace brelvik::gui {

class WindowJobHost : public core::JobHost {
  public:
    explicit WindowJobHost(App& app) : m_app(app) {}

    void on_ui(const std::function<void()>& f) override { m_app.bridge().call(f); }
    core::ParameterModel& params() override { return m_app.params(); }
    JobReporter reporter() override;
    void store_timeline(const Timeline& timeline) override;
    Timeline timeline_for_build() override;
    void show_so_far(const core::MeasuredSoFar& so_far) override;

  private:
    App& m_app;
    // The whole percentage last posted to the bar (shared by every reporter of this job).
    std::shared_ptr<std::atomic<int>> m_shown_pct = std::make_shared<std::atomic<int>>(-1);
};

// The two jobs as the window runs them (on a worker thread).
void run_window_analysis(App& app);
void run_window_build(App& app);
void run_window_shorts(App& app);

// Gives the window the two jobs above as its Analyze and Build.
void use_window_jobs(App& app);

}  // namespace brelvik::gui
