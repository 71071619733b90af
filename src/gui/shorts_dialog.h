// What the window asks before it writes shorts: how many, how long, their size and picture
// layout, and, for a face camera over the game, the region drawn on a picture of the recording.
// The last choice is kept in the settings file under "shorts".
#pragma once

#include <QDialog>
#include <QImage>

#include "config/settings.h"
#include "render/shorts.h"
#include "scoring/shorts.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brelvik::gui {

struct ShortsChoice {
    scoring::ShortsRequest want;
    render::ShortPicture picture;
};

// The choice the settings keep (the defaults where a key is missing or out of range), and the
// value they keep for a choice.
ShortsChoice stored_shorts_choice(const config::Settings& settings);
nlohmann::ordered_json shorts_choice_json(const ShortsChoice& choice);

// A picture of the recording on which a region is marked by dragging across it.
class RegionPicker : public QWidget {
  public:
    explicit RegionPicker(QWidget* parent);
    // A null picture shows a plain field of the recording's shape (16:9 when unknown).
    void set_picture(const QImage& picture);
    void set_region(const render::Region& region);
    const render::Region& region() const { return m_region; }
    const QImage& picture() const { return m_picture; }
    // Where the picture lies in the widget.
    QRectF picture_rect() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QPointF fraction_at(const QPointF& at) const;

    QImage m_picture;
    render::Region m_region;
    QPointF m_from;
    bool m_dragging = false;
};

class ShortsDialog : public QDialog {
  public:
    // `folder` is where the clips go, named in the dialog.
    ShortsDialog(const ShortsChoice& start, const QImage& picture, const QString& folder,
                 QWidget* parent);
    ShortsChoice choice() const;

    QSpinBox* count_box() const { return m_count; }
    QComboBox* layout_combo() const { return m_layout; }
    QComboBox* size_combo() const { return m_size; }
    QSpinBox* shortest_box() const { return m_shortest; }
    QSpinBox* longest_box() const { return m_longest; }
    RegionPicker* picker() const { return m_picker; }
    QPushButton* write_button() const { return m_write; }

  private:
    void show_layout();

    QSpinBox* m_count = nullptr;
    QComboBox* m_layout = nullptr;
    QComboBox* m_size = nullptr;
    QSpinBox* m_shortest = nullptr;
    QSpinBox* m_longest = nullptr;
    QLabel* m_region_note = nullptr;
    RegionPicker* m_picker = nullptr;
    QPushButton* m_write = nullptr;
};

}  // namespace brelvik::gui
