// The user's keep and cut marks as the window edits them: each change one step that Ctrl+Z takes
// back and Ctrl+Shift+Z makes again. The marks belong to the recording in the Input field: they
// go, with their steps, when another recording is named there.
#pragma once

#include <QObject>
#include <string>

#include "common/types.h"
#include "model/parameters.h"

class QUndoStack;
class QWidget;

namespace brelvik::gui {

class TimelineStrip;

class StripMarks : public QObject {
  public:
    // Takes the strip's marked ranges and puts the undo keys on `window`.
    StripMarks(core::ParameterModel& params, TimelineStrip* strip, QWidget* window);
    ~StripMarks() override;

    // Lays a mark over the ones there are, as one step.
    void mark(const Mark& mark);
    QUndoStack* steps() const { return m_steps; }

  private:
    core::ParameterModel& m_params;
    QUndoStack* m_steps = nullptr;
    std::string m_recording;  // the recording the marks belong to
    int m_subscription = 0;
};

}  // namespace brelvik::gui
