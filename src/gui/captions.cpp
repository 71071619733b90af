#include "captions.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include "style.h"

namespace brelvik::gui {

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

void Captions::refresh() const {
    for (const auto& [widget, key] : m_entries) {
        if (widget) set_caption(widget, trq(key.c_str()));
    }
}

}  // namespace brelvik::gui
