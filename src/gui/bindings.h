// Widgets bound to parameters of the model: a write to the parameter shows at once in the
// widget, and an edit in the widget is a write.
#pragma once

#include <QAbstractSpinBox>
#include <string>

#include "model/parameters.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace brelvik::gui {

// A spin box over a number parameter. Its arrows move within the parameter's range in its steps;
// typed text must read as a number ("." as the decimal point) but is not limited to the range.
class NumberField : public QAbstractSpinBox {
  public:
    NumberField(core::ParameterModel& model, std::string name, QWidget* parent = nullptr);
    ~NumberField() override;

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    QSize sizeHint() const override;

  protected:
    StepEnabled stepEnabled() const override;

  private:
    void show_value();

    core::ParameterModel& m_model;
    std::string m_name;
    core::ParamInfo m_info;
    int m_subscription = 0;
};

// How a number of a parameter is shown: integers without a point, reals as the shortest text
// that reads back the same (2.5, 10.0, 0.31999999999999995).
QString number_text(const core::ParamInfo& info, double value);

// Calls observer on every write of the parameter for as long as `owner` lives.
void observe_while_alive(QObject* owner, core::ParameterModel& model, const std::string& name,
                         core::ParameterModel::Observer observer);

// Binds a line entry to a text parameter.
void bind_entry(QLineEdit* entry, core::ParameterModel& model, const std::string& name);
// Binds a check box to a boolean parameter.
void bind_check(QCheckBox* check, core::ParameterModel& model, const std::string& name);
// Binds a read-only drop-down to a text parameter; the choice writes the shown text.
void bind_choice(QComboBox* combo, core::ParameterModel& model, const std::string& name);

// Width of n average characters in the widget's font.
int char_width(const QWidget* widget, int n);

}  // namespace brelvik::gui
