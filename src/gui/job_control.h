// What the window knows of its jobs: whether one runs, the Stop request, the timeline the last
// plan made (the one a build renders), and the one-click run's two steps. Changed on the UI
// thread only; worker threads read the Stop request.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

#include "common/types.h"

namespace brelvik::gui {

class JobControl {
  public:
    bool running() const { return m_running; }
    // A job starts: nothing is asked to stop it yet.
    void started() {
        m_stop = false;
        m_running = true;
    }
    void ended() { m_running = false; }

    void request_stop() { m_stop = true; }
    bool stop_requested() const { return m_stop.load(); }

    const std::optional<Timeline>& timeline() const { return m_timeline; }
    void keep_timeline(Timeline timeline) { m_timeline = std::move(timeline); }
    // Whether there is a plan to build or export.
    bool has_plan() const { return m_timeline && !m_timeline->empty(); }

    // A one-click run: its build follows a completed analysis.
    void set_build_follows(bool follows) { m_build_follows = follows; }
    bool build_follows() const { return m_build_follows; }
    // The analysis of a one-click run ended: whether its build now starts, and from then on that
    // the build is the run's second step (asked about with its first).
    bool analysis_ended(bool completed) {
        const bool follows = std::exchange(m_build_follows, false);
        m_second_step = completed && follows;
        return m_second_step;
    }
    // Whether the build about to start is a one-click run's second step (asked once).
    bool take_second_step() { return std::exchange(m_second_step, false); }
    // A one-click run's build follows its analysis and has not been begun yet.
    bool build_pending() const { return m_second_step; }

  private:
    std::atomic<bool> m_stop{false};
    std::optional<Timeline> m_timeline;
    bool m_running = false;
    bool m_build_follows = false;
    bool m_second_step = false;
};

}  // namespace brelvik::gui
