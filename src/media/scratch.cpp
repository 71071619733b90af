#include "scratch.h"

#include <filesystem>
#include <mutex>
#include <set>

namespace brelvik::media {
namespace {
std::mutex g_mutex;
std::set<std::string> g_dirs;
}  // namespace

ScratchRegistration::ScratchRegistration(std::string dir) : m_dir(std::move(dir)) {
    std::lock_guard lock(g_mutex);
    g_dirs.insert(m_dir);
}

ScratchRegistration::~ScratchRegistration() {
    std::lock_guard lock(g_mutex);
    g_dirs.erase(m_dir);
}

void remove_registered_scratch_dirs() {
    std::lock_guard lock(g_mutex);
    for (const std::string& dir : g_dirs) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(std::u8string(dir.begin(), dir.end())), ec);
    }
}

}  // namespace brelvik::media
