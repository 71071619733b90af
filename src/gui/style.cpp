/*
 * Gives the window and the application one look: the Fusion style, a font, a palette and a style
 * sheet. apply_style sets all four in one go and takes its sizes from ui_font, which in turn asks
 * ui_family which family the machine has. The text colour serves both the palette and the style
 * sheet, so it is held in one constant.
 */
#include "style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include "i18n/catalogue.h"

namespace brelvik::gui {
namespace {

constexpr const char* kBackground = "#e6f4ff";
constexpr const char* kText = "#1a2b44";

// Falls back to the application's present family, so a machine without the font still gets one it
// can draw.
QString ui_family() {
    return QFontDatabase::hasFamily("Segoe UI") ? QStringLiteral("Segoe UI")
                                                : QApplication::font().family();
}

}  // namespace

QString trq(const char* key) {
    return qs(i18n::tr(key));
}

QFont ui_font(int points, bool bold) {
    QFont f(ui_family(), points);
    f.setBold(bold);
    return f;
}

void apply_style(QWidget& window) {
    // create returns null when the style is not available; the present style then stays.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    QApplication::setFont(ui_font(10));
    window.setFont(ui_font(10));
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(kBackground));
    pal.setColor(QPalette::WindowText, QColor(kText));
    pal.setColor(QPalette::Button, QColor("#f4f9ff"));
    QApplication::setPalette(pal);
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    // arg puts kText at every %1. The third rule keeps bold for the group titles, while what
    // stands inside a group has normal weight. The run button names its object id, which outranks
    // that rule, so it stays bold even inside a group.
    window.setStyleSheet(
        QStringLiteral(
            "QGroupBox { font-weight: bold; color: %1; margin-top: 10px; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
            "QGroupBox QLabel, QGroupBox QCheckBox, QGroupBox QPushButton, QGroupBox QComboBox,"
            " QGroupBox QLineEdit, QGroupBox QAbstractSpinBox, QGroupBox QPlainTextEdit"
            " { font-weight: normal; }"
            "QLabel, QCheckBox { color: %1; }"
            "QCheckBox:disabled { color: #8a9bb0; }"
            "QPushButton { padding: 6px; }"
            "QComboBox, QLineEdit { padding: 4px; }"
            "QPushButton#btn_basic_run { background: #0b3d91; color: white; border: none;"
            " padding: 10px 14px; font-weight: bold; font-size: 11pt; }"
            "QPushButton#btn_basic_run:pressed { background: #0a3175; color: white; }"
            "QPushButton#btn_basic_run:disabled { background: #7f96bd; color: #e8eef8; }"
            "QSlider::groove:horizontal { height: 16px; background: #c9def2; border-radius: 4px; }"
            "QSlider::handle:horizontal { width: 36px; margin: -4px 0; background: #0b3d91;"
            " border-radius: 4px; }"
            "QPlainTextEdit { background: #ffffff; }"
            "QSlider:focus { border: 1px dashed #0b3d91; border-radius: 4px; }"
            "QFrame#job_bar { background: #d7e9fa; border: none; border-top: 1px solid #9fc3e6; }")
            .arg(kText));
}

}  // namespace brelvik::gui
