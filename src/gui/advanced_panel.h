// The Advanced view: the Profile, Analysis, Smart Output, Music and Encode frames, the actions
// (Analyze, Build, Stop) and the log. Hidden until "Show advanced" is on.
#pragma once

#include <QWidget>
#include <functional>

#include "captions.h"
#include "model/parameters.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace brelvik::gui {

class AdvancedPanel : public QWidget {
  public:
    // What the panel asks of the window.
    struct Actions {
        std::function<void()> apply_preset;  // after the chosen preset is in the model
        // After the user changed a parameter the settings remember (by its name).
        std::function<void(const char*)> keep;
        std::function<void()> pick_music;
        std::function<void()> analyze;
        std::function<void()> build;
        std::function<void()> stop;
        std::function<void()> export_for_editor;
        std::function<void()> export_shorts;
    };

    AdvancedPanel(core::ParameterModel& params, Captions& captions, Actions actions,
                  QWidget* parent);

    QComboBox* preset_combo() const { return m_preset; }
    QComboBox* mid_behavior_combo() const { return m_beh_m; }
    QComboBox* low_behavior_combo() const { return m_beh_l; }
    QComboBox* mid_audio_combo() const { return m_aud_m; }
    QComboBox* low_audio_combo() const { return m_aud_l; }
    QComboBox* speech_detector_combo() const { return m_detector; }
    QComboBox* encoder_combo() const { return m_encoder; }
    QPushButton* analyze_button() const { return m_analyze; }
    QPushButton* build_button() const { return m_build; }
    QPushButton* stop_button() const { return m_stop; }
    QPushButton* export_button() const { return m_export; }
    QPushButton* shorts_button() const { return m_shorts; }
    QPlainTextEdit* log() const { return m_log; }

  private:
    QGroupBox* titled(const char* key);
    QWidget* field(QWidget* parent, const char* name);
    // A caption that explains the parameter beside it.
    QLabel* caption(QWidget* parent, const char* key, const char* param);
    QWidget* build_profile();
    QWidget* build_analysis();
    QComboBox* detector_combo(QWidget* box);
    QLineEdit* chat_words_entry(QWidget* box);
    QComboBox* make_encoder_combo(QWidget* box);
    QWidget* build_smart_output();
    void fill_code_combos();
    QWidget* build_music();
    QWidget* build_encode();
    QWidget* build_actions();

    core::ParameterModel& m_params;
    Captions& m_captions;
    Actions m_actions;
    QComboBox* m_preset = nullptr;
    QComboBox* m_beh_m = nullptr;
    QComboBox* m_beh_l = nullptr;
    QComboBox* m_aud_m = nullptr;
    QComboBox* m_aud_l = nullptr;
    QComboBox* m_detector = nullptr;
    QComboBox* m_encoder = nullptr;
    QPushButton* m_analyze = nullptr;
    QPushButton* m_build = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_shorts = nullptr;
    QPlainTextEdit* m_log = nullptr;
};

}  // namespace brelvik::gui
