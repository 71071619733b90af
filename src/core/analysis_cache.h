// Measured series kept between runs, so that analysing the same recording with the same
// measurement settings again starts no tool. One file per entry in the user's cache folder, named
// by a hash of its key; the key itself is stored in the entry and compared on reading.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/types.h"

namespace brelvik::core {

// How many entries the cache keeps (the most recently used ones).
inline constexpr std::size_t CACHE_ENTRIES = 20;

// The key of a recording's measurements: its canonical path, size and modification time, and the
// measurement settings (with the fixed ones of the analyses). Empty when the file cannot be read.
std::string measurement_key(const std::string& input, double audio_step, long long motion_fps,
                            double scene_thresh);

class AnalysisCache {
  public:
    explicit AnalysisCache(std::filesystem::path folder, std::size_t keep = CACHE_ENTRIES)
        : m_folder(std::move(folder)), m_keep(keep) {}

    // The cache in the user's cache folder.
    static AnalysisCache user();

    // The entry of that key; nothing for a missing, unreadable or foreign entry. A hit counts as
    // a use (it becomes the most recent entry).
    std::optional<Measurements> find(const std::string& key) const;

    // Writes the entry (atomically, replacing one of the same key) and drops the least recently
    // used entries beyond the limit. False when it could not be written; callers go on.
    bool store(const std::string& key, const Measurements& m) const;

    const std::filesystem::path& folder() const { return m_folder; }

  private:
    std::filesystem::path entry_path(const std::string& key) const;
    void prune() const;

    std::filesystem::path m_folder;
    std::size_t m_keep;
};

}  // namespace brelvik::core
