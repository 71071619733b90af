/*
 * Connects widgets and model parameters in both directions: edits are written to the model, and
 * subscriptions carry model writes back. Loops end because the widget is left alone when it
 * already shows the value, and because handlers either listen to signals that only the user raises
 * or compare before writing. NumberField drops its subscription in its destructor, the bind
 * functions through the widget's destroyed signal. All of them hold the model by reference, so it
 * must outlive the widgets.
 */
#include "bindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRegularExpression>
#include <cmath>

#include "common/numfmt.h"
#include "common/text.h"

namespace brelvik::gui {

namespace {

// The decimals of a field's step (0.01 -> 2, 0.5 -> 1); at most six.
int step_decimals(double step) {
    int d = 0;
    // Multiplies by ten until the value is whole: 0.25 becomes 2.5, then 25, giving 2. The
    // tolerance absorbs binary rounding errors.
    for (double scaled = step; d < 6 && std::fabs(scaled - std::round(scaled)) > 1e-9; ++d)
        scaled *= 10.0;
    return d;
}

}  // namespace

QString number_text(const core::ParamInfo& info, double value) {
    // The 1e15 limit keeps the cast within long long. A fraction typed into an integer field fails
    // the trunc test and is shown with its fraction, not cut.
    if (info.kind == core::ParamKind::Integer && std::trunc(value) == value &&
        std::fabs(value) < 1e15) {
        return QString::number(static_cast<long long>(value));
    }
    if (info.kind == core::ParamKind::Integer) return QString::fromStdString(fmt::shortest(value));
    // A computed value such as 0.31999999999999995 is shown to the field's decimals (those of its
    // step, and at least three, so that a set 2.25 still shows as such).
    const int d = info.range.step > 0.0 ? std::max(step_decimals(info.range.step), 3) : 6;
    const double scale = std::pow(10.0, d);
    const double shown = std::fabs(value) < 1e9 ? std::round(value * scale) / scale : value;
    return QString::fromStdString(fmt::shortest_real(shown));
}

int char_width(const QWidget* widget, int n) {
    return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * n;
}

NumberField::NumberField(core::ParameterModel& model, std::string name, QWidget* parent)
    : QAbstractSpinBox(parent), m_model(model), m_name(std::move(name)) {
    if (const auto* info = core::find_param(m_name)) m_info = *info;
    setAccelerated(true);
    setKeyboardTracking(true);
    show_value();
    // textEdited comes from typing only, so the setText in show_value causes no write. Text that
    // is no finite number leaves the model at its last value.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        if (auto v = text::parse_double(t.toStdString()); v && std::isfinite(*v)) {
            m_model.set_number(m_name, *v);
        }
    });
    m_subscription = m_model.subscribe(m_name, [this](const core::ParamValue&) { show_value(); });
}

NumberField::~NumberField() {
    m_model.unsubscribe(m_subscription);
}

void NumberField::show_value() {
    const double v = m_model.real(m_name);
    // Leave the text alone while it already says this value (no cursor jumps while typing).
    const auto shown = text::parse_double(lineEdit()->text().toStdString());
    // Typing 2.50 writes 2.5 to the model, which calls back here; both read as 2.5, so the typed
    // zero survives.
    if (shown && *shown == v) return;
    lineEdit()->setText(number_text(m_info, v));
}

QValidator::State NumberField::validate(QString& input, int&) const {
    static const QRegularExpression partial(R"(^[+-]?\d*\.?\d*([eE][+-]?\d*)?$)");
    // Unfinished input such as "-", "1e" or an empty field matches and stays Intermediate, so
    // typing can go on; other letters are refused at once.
    if (!partial.match(input).hasMatch()) return QValidator::Invalid;
    const auto v = text::parse_double(input.toStdString());
    return v && std::isfinite(*v) ? QValidator::Acceptable : QValidator::Intermediate;
}

void NumberField::fixup(QString& input) const {
    // Qt calls this when editing ends on unfinished text; the field falls back to the model's
    // number.
    input = number_text(m_info, m_model.real(m_name));
}

void NumberField::stepBy(int steps) {
    const core::SpinRange& r = m_info.range;
    double v = m_model.real(m_name) + steps * r.step;
    // A typed value may lie outside the range, and the first step brings it back: with a range of
    // 0 to 1, stepping down from 5 gives 1.
    v = std::clamp(v, r.from, r.to);
    v = std::round(v * 1e9) / 1e9;  // 0.35 + 0.01 shows 0.36, not 0.36000000000000004
    m_model.set_number(m_name, v);
    // Writes the text outright, since show_value would leave a typed 1.00 standing when the value
    // stays at 1.
    lineEdit()->setText(number_text(m_info, v));
}

QSize NumberField::sizeHint() const {
    QSize s = QAbstractSpinBox::sizeHint();
    const int width = m_info.width > 0 ? m_info.width : 7;
    s.setWidth(char_width(this, width) + 28);
    return s;
}

QAbstractSpinBox::StepEnabled NumberField::stepEnabled() const {
    // Both arrows stay enabled even at the ends of the range; the clamp in stepBy sets the limit.
    return StepUpEnabled | StepDownEnabled;
}

void observe_while_alive(QObject* owner, core::ParameterModel& model, const std::string& name,
                         core::ParameterModel::Observer observer) {
    const int id = model.subscribe(name, std::move(observer));
    // destroyed is emitted when the widget's own class parts are already gone, so the lambda uses
    // only the model and the id.
    QObject::connect(owner, &QObject::destroyed, [&model, id] { model.unsubscribe(id); });
}

void bind_entry(QLineEdit* entry, core::ParameterModel& model, const std::string& name) {
    entry->setText(QString::fromStdString(model.text(name)));
    QObject::connect(entry, &QLineEdit::textEdited, entry,
                     [&model, name](const QString& t) { model.set_text(name, t.toStdString()); });
    observe_while_alive(entry, model, name, [entry](const core::ParamValue& v) {
        const QString t = QString::fromStdString(std::get<std::string>(v));
        if (entry->text() != t) entry->setText(t);
    });
}

void bind_check(QCheckBox* check, core::ParameterModel& model, const std::string& name) {
    check->setChecked(model.boolean(name));
    // toggled also fires for setChecked, so the comparison keeps a model write from being written
    // back.
    QObject::connect(check, &QCheckBox::toggled, check, [&model, name](bool on) {
        if (model.boolean(name) != on) model.set_bool(name, on);
    });
    observe_while_alive(check, model, name, [check](const core::ParamValue& v) {
        const bool on = std::get<bool>(v);
        if (check->isChecked() != on) check->setChecked(on);
    });
}

void bind_choice(QComboBox* combo, core::ParameterModel& model, const std::string& name) {
    // On a combo that is not editable this selects a matching item and otherwise changes nothing,
    // so the items must be filled in before binding.
    combo->setCurrentText(QString::fromStdString(model.text(name)));
    QObject::connect(combo, &QComboBox::textActivated, combo,
                     [&model, name](const QString& t) { model.set_text(name, t.toStdString()); });
    observe_while_alive(combo, model, name, [combo](const core::ParamValue& v) {
        const QString t = QString::fromStdString(std::get<std::string>(v));
        if (combo->currentText() != t) combo->setCurrentText(t);
    });
}

}  // namespace brelvik::gui
