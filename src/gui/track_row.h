// The audio tracks of a recording with several: the list of them, the tracks that the loudness
// and the speech are measured from, and whether the output keeps them all. Shown under the path
// rows in the Advanced view, only for an input of two or more audio tracks.
#pragma once

#include <QWidget>
#include <vector>

#include "captions.h"
#include "media/tools.h"
#include "model/parameters.h"

class QComboBox;
class QLabel;

namespace brelvik::gui {

class TrackRow : public QWidget {
  public:
    TrackRow(core::ParameterModel& params, Captions& captions, QWidget* parent);

    // The tracks of the current input (none when it has no readable file).
    void show_tracks(std::vector<media::AudioTrack> tracks);
    const std::vector<media::AudioTrack>& tracks() const { return m_tracks; }

    QComboBox* loudness_combo() const { return m_loudness; }
    QComboBox* speech_combo() const { return m_speech; }
    QLabel* list_label() const { return m_list; }

  private:
    void fill(QComboBox* combo, const char* param);
    void relabel();

    core::ParameterModel& m_params;
    std::vector<media::AudioTrack> m_tracks;
    QLabel* m_list = nullptr;
    QComboBox* m_loudness = nullptr;
    QComboBox* m_speech = nullptr;
};

// How a track is shown: "2 · Mic · eng · 1 ch".
QString track_text(const media::AudioTrack& track);

}  // namespace brelvik::gui
