// The audio tracks of a recording with several: the list of them, the tracks that the loudness
// and the speech are measured from, and whether the output keeps them all. Shown under the path
// rows in the Advanced view, only for an input of two or more audio tracks. The row probes the
// input's tracks itself, once typing in the Input field pauses. In the Basic view its note (one
// line, placed by the window) says instead which track is heard for speech and which the output
// plays.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "captions.h"
#include "media/tools.h"
#include "model/parameters.h"

class QComboBox;
class QLabel;
class QTimer;

namespace brelvik::gui {

class TrackRow : public QWidget {
  public:
    TrackRow(core::ParameterModel& params, Captions& captions, QWidget* parent);

    // Probes the input's audio tracks now, when the input changed since the last probe. Another
    // input starts from the default choices.
    void refresh();
    // The tracks of the current input (none when it has no readable file).
    void show_tracks(std::vector<media::AudioTrack> tracks);
    // Shown in the Advanced view when the input has two or more tracks, else hidden; the note in
    // the Basic view for such an input.
    void show_or_hide();
    QLabel* note() const { return m_note; }
    const std::vector<media::AudioTrack>& tracks() const { return m_tracks; }

    QComboBox* loudness_combo() const { return m_loudness; }
    QComboBox* speech_combo() const { return m_speech; }
    QLabel* list_label() const { return m_list; }

  private:
    void fill(QComboBox* combo, const char* param);
    QString note_text() const;
    void make_note(QWidget* parent);
    void relabel();

    core::ParameterModel& m_params;
    std::vector<media::AudioTrack> m_tracks;
    QTimer* m_probe = nullptr;
    std::string m_input;  // the input whose tracks the row shows
    QLabel* m_list = nullptr;
    QLabel* m_note = nullptr;
    QComboBox* m_loudness = nullptr;
    QComboBox* m_speech = nullptr;
};

// How a track is shown: "2 · Mic · eng · 1 ch".
QString track_text(const media::AudioTrack& track);

}  // namespace brelvik::gui
