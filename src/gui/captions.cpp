/*
 * Remembers which widget shows which catalogue key or parameter help, and writes the texts again
 * when the language changes. Registration sets the text at once, and refresh repeats the lookup
 * for each entry. Widgets are held by QPointer, which turns null when one is deleted, so the
 * registry owns none of them.
 */
#include "captions.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include "common/numfmt.h"
#include "model/parameters.h"
#include "style.h"

namespace brelvik::gui {

// The three classes are separate branches of QWidget, so the order of the casts does not matter. A
// null widget fails them all and gives false.
bool set_caption(QWidget* widget, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(text);
    } else {
        return false;
    }
    return true;
}

void Captions::add(QWidget* widget, const char* key) {
    set_caption(widget, trq(key));
    m_entries.emplace_back(widget, key);
}

namespace {

// The parameter's help in the current language, with the arrows' range of a number field.
QString param_tip(const std::string& param) {
    const core::ParamInfo* info = core::find_param(param);
    // An unknown parameter or one without help gives an empty string, which means no tooltip.
    if (!info || info->help.empty()) return {};
    QString text = trq(info->help.c_str());
    if (info->control == core::ControlKind::Spin) {
        text += QString(" (%1 – %2)")
                    .arg(qs(fmt::shortest(info->range.from)), qs(fmt::shortest(info->range.to)));
    }
    return text;
}

}  // namespace

void Captions::tip(QWidget* widget, const std::string& param) {
    widget->setProperty("param", QString::fromStdString(param));
    widget->setToolTip(param_tip(param));
    m_tips.emplace_back(widget, param);
}

void Captions::refresh() const {
    for (const auto& [widget, key] : m_entries) {
        if (widget) set_caption(widget, trq(key.c_str()));
    }
    for (const auto& [widget, param] : m_tips) {
        if (widget) widget->setToolTip(param_tip(param));
    }
    // These run last, so they can build on captions already in the new language. They are never
    // removed, so whatever they capture must stay valid as long as refresh can be called.
    for (const auto& relabel : m_relabel) relabel();
}

}  // namespace brelvik::gui
