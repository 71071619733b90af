/*
 * Keeps the series of the last completed analysis and plans from them again when a setting
 * changes, without measuring anew. keep() takes over a finished result; later parameter changes
 * start a timer, and replan() then chooses between a redraw and a new plan. While m_filling is
 * set, the strip shows a running analysis and replan() holds back, until keep() or end_so_far()
 * clears it.
 */
#include "strip_plan.h"

#include <QTimer>

#include "common/paths.h"
#include "model/plan_settings.h"
#include "model/plan_view.h"
#include "stored/analysis_cache.h"
#include "timeline_strip.h"

namespace brelvik::gui {

StripPlan::StripPlan(core::ParameterModel& params, TimelineStrip* strip,
                     std::function<void(const Timeline&)> on_timeline, QObject* parent)
    : QObject(parent), m_params(params), m_strip(strip), m_on_timeline(std::move(on_timeline)) {
    m_replan = new QTimer(this);
    m_replan->setSingleShot(true);
    // A timer of zero milliseconds fires when control is back in the event loop, and starting it
    // again while it waits does not add a second shot: ten changes in one handler make one
    // re-plan.
    m_replan->setInterval(0);
    connect(m_replan, &QTimer::timeout, this, [this] { replan(); });
    // Every parameter the plan depends on, and the marks.
    std::vector<std::string> watched = core::planning_parameters();
    watched.push_back("marks");
    for (const std::string& name : watched) {
        m_subscriptions.push_back(m_params.subscribe(name, [this](const core::ParamValue&) {
            if (m_measured) m_replan->start();
        }));
    }
    // The marks go with the recording's series into the cache, while it is the one shown.
    m_subscriptions.push_back(m_params.subscribe("marks", [this](const core::ParamValue&) {
        if (m_params.boolean("use_cache") && is_current())
            core::AnalysisCache::user().store_marks(m_measured_identity, m_params.marks());
    }));
}

StripPlan::~StripPlan() {
    // The callbacks capture this object, so none may stay subscribed after it is gone.
    for (const int id : m_subscriptions) m_params.unsubscribe(id);
}

void StripPlan::keep(const core::AnalysisResult& result) {
    m_filling = false;
    // A waiting re-plan is dropped, since the result brings its own plan.
    m_replan->stop();
    m_measured = std::make_shared<const Measurements>(result.measured);
    m_measured_input = paths::given_path(m_params.text("input_file"));
    m_measured_identity = result.identity;
    m_planned_score = core::score_settings(m_params);
    m_planned_fit = core::fit_settings(m_params);
    m_windows = result.windows;
    m_on_timeline(result.timeline);
    m_strip->show_plan(m_measured, core::plan_of(result), core::view_settings(m_params));
    // Marks made on this recording before come back with its series.
    if (m_params.marks().empty() && m_params.boolean("use_cache")) {
        // Reached only when the model has no marks, so stored marks never replace present ones.
        Marks kept = core::AnalysisCache::user().find_marks(result.identity);
        if (!kept.empty()) m_params.set_marks(std::move(kept));
    }
}

bool StripPlan::is_current() const {
    if (!m_measured || m_measured_identity.empty()) return false;
    // The identity is taken anew from the path and compared last, only once the settings and the
    // path match.
    const std::string input = paths::given_path(m_params.text("input_file"));
    return core::measured_with(m_params, *m_measured) && input == m_measured_input &&
           core::recording_identity(input) == m_measured_identity;
}

void StripPlan::settle() {
    if (m_replan->isActive()) replan();
}

// A plan made here is for display only: m_windows and on_timeline still belong to the last full
// plan.
void StripPlan::show_so_far(const core::MeasuredSoFar& so_far) {
    m_filling = true;
    auto measured = std::make_shared<const Measurements>(so_far.measured);
    core::PlanView view = core::view_settings(m_params);
    view.length = so_far.length;
    scoring::Plan plan;
    if (so_far.scorable && so_far.measured.duration > 0.0) {
        // The target of an auto-fit is the stretch's share of the whole recording's.
        scoring::FitSettings fit = view.fit;
        // With a target of 600 s and 900 s of 3600 s measured, the stretch aims at 150 s. The 1e-9
        // prevents a division by zero when the length is 0.
        fit.target_sec *= so_far.measured.duration / std::max(so_far.length, 1e-9);
        plan = scoring::make_plan(*measured, core::score_settings(m_params), fit);
    }
    m_strip->show_so_far(std::move(measured), std::move(plan), std::move(view));
}

void StripPlan::end_so_far() {
    if (!m_filling) return;
    m_filling = false;
    if (!m_measured) return m_strip->hide();
    plan_again();  // the strip showed another plan meanwhile
}

void StripPlan::replan() {
    m_replan->stop();
    // While an analysis fills the strip in, its own plan comes when it completes.
    if (!m_measured || m_filling) return;
    core::PlanView view = core::view_settings(m_params);
    view.stale = !is_current();
    const scoring::ScoreSettings score = core::score_settings(m_params);
    // Equal score and fit settings call for no new plan, so only the view goes to the strip, with
    // its stale flag renewed.
    if (score == m_planned_score && view.fit == m_planned_fit) {
        m_strip->show_view(std::move(view));
        return;
    }
    plan_again();
}

void StripPlan::plan_again() {
    core::PlanView view = core::view_settings(m_params);
    view.stale = !is_current();
    m_planned_score = core::score_settings(m_params);
    m_planned_fit = view.fit;
    scoring::Plan plan = scoring::make_plan(*m_measured, m_planned_score, view.fit);
    // The windows and the timeline are taken before the plan is moved into the strip.
    m_windows = plan.windows;
    m_on_timeline(plan.timeline);
    m_strip->show_plan(m_measured, std::move(plan), std::move(view));
}

}  // namespace brelvik::gui
