/*
 * Turns each range marked on the strip into an undoable replacement of the model's whole list of
 * marks. The strip's callback and the two shortcuts work on one undo stack, whose steps write
 * complete lists back to the model. A subscription to the input path empties both the stack and
 * the marks once the path names another recording.
 */
#include "strip_marks.h"

#include <QKeySequence>
#include <QShortcut>
#include <QUndoCommand>
#include <QUndoStack>
#include <QWidget>

#include "common/paths.h"
#include "timeline_strip.h"

namespace brelvik::gui {
namespace {

// One change of the marks: the list before and after it.
class MarkStep : public QUndoCommand {
  public:
    MarkStep(core::ParameterModel& params, Marks before, Marks after)
        : m_params(params), m_before(std::move(before)), m_after(std::move(after)) {}
    void undo() override { m_params.set_marks(m_before); }
    void redo() override { m_params.set_marks(m_after); }

  private:
    core::ParameterModel& m_params;
    Marks m_before;
    Marks m_after;
};

}  // namespace

StripMarks::StripMarks(core::ParameterModel& params, TimelineStrip* strip, QWidget* window)
    : QObject(window), m_params(params) {
    m_steps = new QUndoStack(this);
    strip->set_on_mark([this](const Mark& m) { mark(m); });
    auto* undo = new QShortcut(QKeySequence::Undo, window);
    auto* redo = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), window);
    connect(undo, &QShortcut::activated, m_steps, &QUndoStack::undo);
    connect(redo, &QShortcut::activated, m_steps, &QUndoStack::redo);
    m_recording = paths::given_path(m_params.text("input_file"));
    m_subscription = m_params.subscribe("input_file", [this](const core::ParamValue&) {
        const std::string now = paths::given_path(m_params.text("input_file"));
        if (now == m_recording) return;
        m_recording = now;
        // Steps left on the stack would let an undo put the old recording's ranges on the new one.
        m_steps->clear();
        if (!m_params.marks().empty()) m_params.set_marks({});
    });
}

StripMarks::~StripMarks() {
    m_params.unsubscribe(m_subscription);
}

void StripMarks::mark(const Mark& mark) {
    Marks after = m_params.marks();
    after.push_back(mark);
    // push() runs the step's redo() at once, and that call is what sets the new list in the model.
    m_steps->push(new MarkStep(m_params, m_params.marks(), std::move(after)));
}

}  // namespace brelvik::gui
