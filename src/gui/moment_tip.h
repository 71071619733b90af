// The tip that describes the moment under the strip's pointer: its picture, when the analysis
// kept one, above its description, kept on the screen.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>
#include <string>

class QLabel;

namespace brelvik::gui {

class MomentTip : public QFrame {
  public:
    explicit MomentTip(QWidget* parent);
    // Shows the moment above the pointer (its JPEG picture when there is one).
    void show_at(const QPoint& global, const QString& text, const std::string* jpeg);

  private:
    QLabel* m_picture = nullptr;
    QLabel* m_text = nullptr;
};

}  // namespace brelvik::gui
