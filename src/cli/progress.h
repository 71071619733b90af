// The command line's progress display on standard error, and its side of the jobs.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

#include "jobs/job_host.h"

namespace brelvik::cli {

// Seconds as "m:ss", or "m:ss.d" with one decimal.
std::string minutes_text(double seconds, int decimals);
std::string clock_text(double seconds);

// Progress on standard error with the elapsed time and an estimate of the time left: a bar
// redrawn in place on a terminal, else one line per change.
class ProgressDisplay {
  public:
    using Clock = std::chrono::steady_clock;
    ProgressDisplay(std::ostream& err, bool bar, bool quiet, std::string label = {})
        : m_err(err), m_bar(bar), m_quiet(quiet), m_label(std::move(label)) {}

    void set(double fraction) {
        if (m_quiet) return;
        const double f = clamp(fraction, 0.0, 1.0);
        const int pct = static_cast<int>(f * 100.0 + 0.5);
        if (pct == m_last) return;
        m_last = pct;
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        std::string times = clock_text(elapsed) + " elapsed";
        if (f >= 0.02 && f < 1.0) times += ", ~" + clock_text(elapsed * (1.0 - f) / f) + " left";
        if (m_bar) {
            constexpr int kWidth = 30;
            const int filled = pct * kWidth / 100;
            m_err << "\r" << m_label << "[" << std::string(static_cast<size_t>(filled), '#')
                  << std::string(static_cast<size_t>(kWidth - filled), '-') << "] " << pct << "%  "
                  << times << "   " << std::flush;
            m_drawn = true;
        } else {
            m_err << m_label << pct << "%  (" << times << ")" << std::endl;
        }
    }
    // Clears the bar so that a log line starts on a clean line.
    void clear() {
        if (m_drawn) {
            m_err << "\r" << std::string(72 + m_label.size(), ' ') << "\r" << std::flush;
            m_drawn = false;
            m_last = -1;
        }
    }
    // A new phase (analysis, build): the clock starts again.
    void restart() {
        m_last = -1;
        m_start = Clock::now();
    }

  private:
    std::ostream& m_err;
    bool m_bar;
    bool m_quiet;
    std::string m_label;
    bool m_drawn = false;
    int m_last = -1;
    Clock::time_point m_start = Clock::now();
};

// The command line's side of the jobs: everything runs on this thread, nothing waits.
class CliHost : public core::JobHost {
  public:
    CliHost(core::ParameterModel& m, std::ostream& err, ProgressDisplay& progress)
        : m_params(m), m_err(err), m_progress(progress) {}

    void on_ui(const std::function<void()>& f) override { f(); }
    core::ParameterModel& params() override { return m_params; }
    JobReporter reporter() override {
        JobReporter r;
        r.log = [this](const std::string& line) {
            m_progress.clear();
            m_err << line << std::endl;
        };
        r.progress = [this](double fraction) { m_progress.set(fraction); };
        return r;
    }
    void store_timeline(const Timeline& timeline) override { m_timeline = timeline; }
    Timeline timeline_for_build() override { return m_timeline; }

  private:
    core::ParameterModel& m_params;
    std::ostream& m_err;
    ProgressDisplay& m_progress;
    Timeline m_timeline;
};

}  // namespace brelvik::cli
