// The plan the timeline strip shows, kept between analyses: the series of the last analysis, the
// recording they were measured from, and the settings the shown plan was made with. A change of a
// setting the plan depends on plans again from the kept series (the changes of one user action
// gathered into one re-plan); the plan shown is the plan that Build and Export render.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/types.h"
#include "jobs/job_host.h"
#include "model/parameters.h"
#include "scoring/plan.h"
#include "stored/analysis_result.h"

class QTimer;

namespace brelvik::gui {

class TimelineStrip;

class StripPlan : public QObject {
  public:
    // Every plan made (after an analysis or a re-plan) hands its timeline to `on_timeline`.
    StripPlan(core::ParameterModel& params, TimelineStrip* strip,
              std::function<void(const Timeline&)> on_timeline, QObject* parent);
    ~StripPlan() override;

    // A completed analysis: its series are kept and its plan shown.
    void keep(const core::AnalysisResult& result);
    // An analysis still running: what it has measured so far is shown (the curves as far as they
    // reach, the plan of that stretch when it can be scored), over the whole recording. The
    // kept series stay as they are until the analysis completes.
    void show_so_far(const core::MeasuredSoFar& so_far);
    // An analysis that ended without completing: the strip shows the kept plan again (or hides
    // when there is none).
    void end_so_far();
    // The plan made again from the kept series with the settings of the moment (no tool runs, the
    // model is not written). The strip is marked out of date when the measurement settings or
    // the recording are no longer those of the series.
    void replan();
    // Makes a re-plan that a change in this same turn of the event loop asked for.
    void settle();
    // Whether the shown plan belongs to the recording now in the Input field (same path, size
    // and modification time as analysed) and to the measurement settings of the moment.
    bool is_current() const;
    // The windows of the plan shown and the length of the recording they score (none before
    // the first analysis).
    const std::vector<ScoreWindow>& windows() const { return m_windows; }
    double duration() const { return m_measured ? m_measured->duration : 0.0; }

  private:
    // Plans from the kept series with the settings of the moment and shows it.
    void plan_again();

    core::ParameterModel& m_params;
    TimelineStrip* m_strip;
    std::function<void(const Timeline&)> m_on_timeline;
    QTimer* m_replan = nullptr;
    std::vector<int> m_subscriptions;
    std::shared_ptr<const Measurements> m_measured;
    std::string m_measured_input;
    std::string m_measured_identity;  // the recording's identity when it was analysed
    // The settings the shown plan was made with: a change that leaves them as they are only
    // redraws.
    scoring::ScoreSettings m_planned_score;
    scoring::FitSettings m_planned_fit;
    bool m_filling = false;  // the strip shows an analysis that is still running
    std::vector<ScoreWindow> m_windows;
};

}  // namespace brelvik::gui
