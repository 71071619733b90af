#include "scratch.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <mutex>
#include <set>

#include "common/paths.h"
#include "platform/platform.h"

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
        std::filesystem::remove_all(std::filesystem::path(std::u8string(dir.begin(), dir.end())),
                                    ec);
    }
}

PartialFile::PartialFile(const std::string& final_path) : m_final(final_path) {
    const std::filesystem::path target = paths::fs_path(final_path);
    const std::string name = paths::utf8(target.filename());
    const std::string stem = paths::strip_extension(name);
    const std::string ext = name.substr(stem.size());
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    QTemporaryFile file(QString::fromStdString(
        paths::utf8(folder / paths::fs_path("." + stem + ".partial-XXXXXX" + ext))));
    file.setAutoRemove(false);
    if (!file.open()) {
        m_error = file.errorString().toStdString();
        return;
    }
    m_path = file.fileName().toStdString();
    m_registration = std::make_unique<ScratchRegistration>(m_path);
    file.close();
}

PartialFile::~PartialFile() {
    if (m_committed || m_path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(paths::fs_path(m_path), ec);
}

bool PartialFile::commit() {
    if (m_path.empty()) return false;
    if (!platform::give_final_permissions(paths::fs_path(m_path), paths::fs_path(m_final))) {
        m_error = "cannot set the file's permissions";
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(paths::fs_path(m_path), paths::fs_path(m_final), ec);
    if (ec) {
        m_error = ec.message();
        return false;
    }
    m_committed = true;
    return true;
}

CreatedFolders::CreatedFolders(const std::string& folder) {
    namespace fs = std::filesystem;
    if (folder.empty()) return;
    std::error_code ec;
    std::vector<fs::path> missing;
    for (fs::path p = fs::absolute(paths::fs_path(folder), ec); !ec && !p.empty();
         p = p.parent_path()) {
        if (fs::exists(p, ec)) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec) || ec) break;
        m_made.push_back(paths::utf8(*it));
    }
}

CreatedFolders::~CreatedFolders() {
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
        std::error_code ec;
        std::filesystem::remove(paths::fs_path(*it), ec);  // only when empty
    }
}

}  // namespace brelvik::media
