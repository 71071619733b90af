// Records the programs the process runner starts while it lives (by file name), for tests that
// check what a job runs or that it runs nothing.
#pragma once

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/process.h"

namespace brelvik::testing {

class Starts {
  public:
    Starts() {
        media::watch_starts([this](const std::vector<std::string>& args) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_names.push_back(std::filesystem::path(args[0]).filename().string());
        });
    }
    ~Starts() { media::watch_starts({}); }
    Starts(const Starts&) = delete;
    Starts& operator=(const Starts&) = delete;

    // The names recorded since the last call.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_names, {});
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names.size();
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
};

inline size_t count_of(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

}  // namespace brelvik::testing
