// The player under the strip: a click on the strip plays the recording from that moment, Space
// plays and pauses, and "Preview the cut" plays the plan instead: cut parts skipped, sped-up
// parts at their speed, muted where the plan mutes them. The play position is drawn on the
// strip. Without a sound device or a way to decode the recording it says so in one line.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QAudioOutput;
class QCheckBox;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QTimer;
class QVideoWidget;

namespace brelvik::gui {

class TimelineStrip;

class StripPlayer : public QWidget {
  public:
    // `input` names the recording in the Input field when asked.
    StripPlayer(TimelineStrip* strip, std::function<std::string()> input, QWidget* parent);

    // Plays the recording in the Input field from `seconds`.
    void play_from(double seconds);
    // Pauses, or plays on (from the start when the Input field names another recording).
    void toggle();
    // Renews the texts in the current language.
    void relabel();
    // Once the Input field names another recording: stops, and shows neither the old picture
    // nor its play position.
    void forget_recording();

    QMediaPlayer* player() const { return m_player; }
    QCheckBox* preview_box() const { return m_preview; }
    QLabel* note() const { return m_note; }

  private:
    // In preview, follows the plan at the play position: a cut part is jumped over, the rest
    // plays at its speed and with or without its sound.
    void follow_plan();
    void show_state();

    TimelineStrip* m_strip;
    std::function<std::string()> m_input_of;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QVideoWidget* m_video = nullptr;
    QPushButton* m_play = nullptr;
    QCheckBox* m_preview = nullptr;
    QLabel* m_note = nullptr;
    QTimer* m_follow = nullptr;
    std::string m_input;
    std::string m_error;
};

}  // namespace brelvik::gui
