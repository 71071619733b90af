/*
 * Shows a borderless tooltip window with a text under an optional JPEG picture, refilled, resized
 * and placed anew near a global point on each call.
 */
#include "moment_tip.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "style.h"

namespace brelvik::gui {

MomentTip::MomentTip(QWidget* parent) : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
    setObjectName("moment_tip");
    setFrameShape(QFrame::Box);
    setStyleSheet("#moment_tip { background: #ffffff; border: 1px solid #b8c2cc; }");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(4);
    m_picture = new QLabel(this);
    m_picture->setObjectName("moment_picture");
    m_text = new QLabel(this);
    m_text->setFont(ui_font(9));
    col->addWidget(m_picture);
    col->addWidget(m_text);
}

void MomentTip::show_at(const QPoint& global, const QString& text, const std::string* jpeg) {
    QPixmap picture;
    if (jpeg) picture.loadFromData(QByteArray::fromStdString(*jpeg), "JPG");
    m_picture->setPixmap(picture);
    // No JPEG, or one that fails to decode, leaves a null pixmap: the label then takes no room.
    m_picture->setVisible(!picture.isNull());
    m_text->setText(text);
    // Must precede the placing, which reads width() and height().
    adjustSize();
    QPoint at = global + QPoint(12, -height() - 12);
    if (const QScreen* screen = QGuiApplication::screenAt(global)) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps clamp's bounds in order when the tip is wider than the screen.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        // With the screen's top at 0, a point at y 50 and height 100 give -62, so the tip drops to
        // 70.
        if (at.y() < room.top()) at.setY(global.y() + 20);
    }
    move(at);
    show();
}

}  // namespace brelvik::gui
