// The window's look: fonts, palette and style sheet, and the text helpers every panel uses.
#pragma once

#include <QFont>
#include <QString>
#include <string>

class QWidget;

namespace brelvik::gui {

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
// The text of a catalogue key in the current language.
QString trq(const char* key);

// "Segoe UI" where it exists, else the default family, at the given size.
QFont ui_font(int points, bool bold = false);

// The Fusion style, the fonts, the light-blue palette and the style sheet, on the application
// and on the window.
void apply_style(QWidget& window);

}  // namespace brelvik::gui
