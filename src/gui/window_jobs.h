// The window's side of the core jobs: a JobHost that carries every call out on the UI thread.
#pragma once

#include "app.h"
#include "core/job_host.h"

namespace brelvik::gui {

class WindowJobHost : public core::JobHost {
public:
    explicit WindowJobHost(App& app) : m_app(app) {}

    void on_ui(const std::function<void()>& f) override { m_app.bridge().call(f); }
    core::ParameterModel& params() override { return m_app.params(); }
    void log(const std::string& line) override;
    void progress(double fraction) override;
    void status(const std::string& text) override;
    bool stop_requested() override { return m_app._stop.load(); }
    void store_timeline(const Timeline& timeline) override;
    void analysis_completed() override;
    bool take_build_request() override;
    void start_build_after_ending() override;
    void analysis_failed(const std::string& message) override;
    void end_analysis() override;
    Timeline timeline_for_build() override;
    void end_build() override;

private:
    App& m_app;
};

// The two jobs as the window runs them (on a worker thread).
void run_window_analysis(App& app);
void run_window_build(App& app);

}  // namespace brelvik::gui
