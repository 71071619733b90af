// Measured series kept between runs, so that analysing the same recording again starts no tool
// for what was measured before. One file per recording in the user's cache folder, named by a
// hash of the recording's identity (canonical path, size, modification time), which the file
// also holds and which is compared on reading. Inside, each series is kept under the settings it
// was measured with: the two loudness series by their step, the motion by its frame rate (the
// loudness pair also by the audio tracks measured; the scene scores are all above one floor), so
// that a change of one setting measures only what it affects.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/types.h"

namespace brelvik::core {

// How many recordings the cache keeps (the most recently used ones).
inline constexpr std::size_t CACHE_ENTRIES = 20;

// The recording's identity; empty when the file cannot be read.
std::string recording_identity(const std::string& input);

// What the cache holds of one recording for the asked settings.
struct CachedSeries {
    std::optional<LoudnessSeries> audio;  // with speech, or neither
    std::optional<LoudnessSeries> speech;
    std::optional<MotionSeries> motion;
    std::optional<SceneScores> scenes;
    std::optional<VoiceSeries> voice;  // of the speech track, when it was measured
    std::optional<Thumbnails> thumbnails;

    bool complete() const { return audio && motion && scenes; }
};

class AnalysisCache {
  public:
    explicit AnalysisCache(std::filesystem::path folder, std::size_t keep = CACHE_ENTRIES)
        : m_folder(std::move(folder)), m_keep(keep) {}

    // The cache in the user's cache folder.
    static AnalysisCache user();

    // The series of that recording measured with these settings (the loudness pair also from
    // these audio tracks, 0 for the default one); an unreadable or foreign file gives nothing.
    // Finding anything counts as a use (the recording becomes the most recent).
    CachedSeries find(const std::string& identity, double audio_step, long long motion_fps,
                      int loudness_track = 0, int speech_track = 0) const;

    // Keeps the series under the settings they were measured with (a loudness step of 0 means
    // the two loudness series disagree, and they are not kept), beside what the file holds for
    // other settings; the file is replaced atomically, an unreadable one is started afresh. Then
    // drops the least recently used recordings beyond the limit. False when nothing could be
    // written; callers go on.
    bool store(const std::string& identity, const Measurements& m) const;

    // The user's marks on the recording, kept in its file beside the series; an empty list takes
    // them away. False when nothing could be written.
    bool store_marks(const std::string& identity, const Marks& marks) const;
    Marks find_marks(const std::string& identity) const;

  private:
    std::filesystem::path entry_path(const std::string& identity) const;
    void prune() const;

    std::filesystem::path m_folder;
    std::size_t m_keep;
};

}  // namespace brelvik::core
