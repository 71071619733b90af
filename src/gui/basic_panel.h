// The Basic panel: the Action level slider with its label and information button, the mute
// switch with the music row, "Create highlight" and "Show advanced".
#pragma once

#include <QGroupBox>
#include <functional>

#include "captions.h"
#include "model/parameters.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace brelvik::gui {

class BasicPanel : public QGroupBox {
  public:
    // What the panel asks of the window.
    struct Actions {
        std::function<void()> mapping;  // the level or the mute switch changed
        std::function<void()> keep;     // the user set the level or the switch by hand
        std::function<void()> pick_music;
        std::function<void()> run;
        std::function<void()> info;
        std::function<void()> toggle_advanced;
    };

    BasicPanel(core::ParameterModel& params, Captions& captions, Actions actions, QWidget* parent);

    QSlider* slider() const { return m_slider; }
    QLabel* level_label() const { return m_level_label; }
    QLineEdit* music_entry() const { return m_music_entry; }
    QPushButton* music_button() const { return m_music_button; }
    QPushButton* run_button() const { return m_run_button; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* build_slider();
    void build_title_row();
    void build_lower_rows();

    core::ParameterModel& m_params;
    Captions& m_captions;
    Actions m_actions;
    QSlider* m_slider = nullptr;
    QLabel* m_level_label = nullptr;
    QLineEdit* m_music_entry = nullptr;
    QPushButton* m_music_button = nullptr;
    QPushButton* m_run_button = nullptr;
};

}  // namespace brelvik::gui
