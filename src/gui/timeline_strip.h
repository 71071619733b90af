// The timeline strip under the Basic panel: the picture of the current plan (classes, curves,
// ticks, the user's marks), the lengths and the totals per class under it, and a description of
// the moment under the pointer. A range dragged on it can be kept, cut or given back to the plan.
// Hidden until an analysis has measured something.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "model/plan_view.h"
#include "picture/timeline_picture.h"
#include "scoring/plan.h"

class QLabel;

namespace brelvik::gui {

class TimelineStrip : public QWidget {
  public:
    explicit TimelineStrip(QWidget* parent);

    // Shows a plan over the series it was made from. The view's plan and series are replaced by
    // the ones given here.
    void show_plan(std::shared_ptr<const Measurements> measured, scoring::Plan plan,
                   core::PlanView view);
    // What a running analysis has measured, over the whole recording (`view.length`): the
    // curves as far as they reach and the plan of that stretch, if any; the lengths line says
    // how far the measuring has come.
    void show_so_far(std::shared_ptr<const Measurements> measured, scoring::Plan plan,
                     core::PlanView view);
    // The same plan under other view settings (speeds, audio modes, the out-of-date mark).
    void show_view(core::PlanView view);
    // Renews the texts in the current language.
    void relabel();

    // What the user asks of a dragged range: keys K, C and A or the strip's menu. A click
    // without a drag selects nothing.
    void set_on_mark(std::function<void(const Mark&)> on_mark);
    // A click without a drag asks to play from that moment; Space on the strip to play or pause.
    void set_on_play(std::function<void(double)> on_seek, std::function<void()> on_toggle);
    // Where the player is (drawn as a line), or nothing.
    void set_play_position(std::optional<double> seconds);

    // The stretch shown (whole when not zoomed).
    picture::Span visible() const;
    // Where the canvas draws the moment t (in the middle of the bar's height).
    QPoint point_at(double t) const;

    const core::PlanView& view() const { return m_view; }
    QWidget* canvas() const;
    // The tip that describes the moment under the pointer, with its picture.
    QWidget* moment_tip() const;
    QLabel* lengths_label() const { return m_lengths; }
    QLabel* totals_label() const { return m_totals; }

  private:
    class Canvas;
    std::shared_ptr<const Measurements> m_measured;
    scoring::Plan m_plan;
    core::PlanView m_view;
    Canvas* m_canvas = nullptr;
    QLabel* m_lengths = nullptr;
    QLabel* m_totals = nullptr;
};

}  // namespace brelvik::gui
