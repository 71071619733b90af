#include "scratch.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>

#include "common/paths.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace brelvik::media {
namespace {
std::mutex g_mutex;
std::set<std::string> g_dirs;
std::vector<std::string> g_made_folders;  // outermost first
// Set once the registered files have been removed for a program that is going away: from then
// on nothing new may be left behind.
bool g_abandoned = false;

namespace fs = std::filesystem;

// The longest file name most file systems take, in bytes.
constexpr size_t kNameMax = 255;

// The text cut to at most n bytes without splitting a UTF-8 sequence.
std::string cut_utf8(const std::string& text, size_t n) {
    if (text.size() <= n) return text;
    size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The owner's process id in one of our names ("…partial-{pid}-XXXXXX…", "smart_{pid}-XXXXXX"),
// or 0 when the name is not one of ours.
long long owner_in(const std::string& name) {
    static const std::regex partial(R"(^\..*\.partial-([0-9]{1,10})-[A-Za-z0-9]{6}[^/]*$)");
    static const std::regex scratch(R"(^smart_([0-9]{1,10})-[A-Za-z0-9]{6}$)");
    std::smatch m;
    if (std::regex_match(name, m, partial) || std::regex_match(name, m, scratch))
        return std::stoll(m[1].str());
    return 0;
}

}  // namespace

ScratchRegistration::ScratchRegistration(std::string dir) : m_dir(std::move(dir)) {
    std::lock_guard lock(g_mutex);
    if (g_abandoned) {
        // Made while the program was being closed, after its clean-up: it goes at once.
        std::error_code ec;
        fs::remove_all(paths::fs_path(m_dir), ec);
        return;
    }
    g_dirs.insert(m_dir);
}

ScratchRegistration::~ScratchRegistration() {
    std::lock_guard lock(g_mutex);
    g_dirs.erase(m_dir);
}

void remove_registered_scratch_dirs() {
    std::lock_guard lock(g_mutex);
    g_abandoned = true;
    for (const std::string& dir : g_dirs) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(std::u8string(dir.begin(), dir.end())),
                                    ec);
    }
    for (auto it = g_made_folders.rbegin(); it != g_made_folders.rend(); ++it) {
        std::error_code ec;
        std::filesystem::remove(paths::fs_path(*it), ec);  // only when empty
    }
}

std::string scratch_template(const std::string& parent) {
    return parent + "/smart_" + std::to_string(QCoreApplication::applicationPid()) + "-XXXXXX";
}

void remove_orphans(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(paths::fs_path(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const long long owner = owner_in(paths::utf8(it->path().filename()));
        if (owner <= 0 || platform::process_alive(owner)) continue;
        std::error_code gone;
        const bool folder_entry = it->is_directory(gone) && !it->is_symlink(gone);
        if (folder_entry)
            fs::remove_all(it->path(), gone);
        else
            fs::remove(it->path(), gone);
    }
}

Failure write_whole_file(const std::string& path, std::string_view bytes) {
    PartialFile partial(path);
    if (partial.path().empty()) return cannot_write(path, partial.error());
    std::FILE* handle = paths::open_file(partial.path(), "wb");
    if (!handle) return cannot_write(path, std::strerror(errno));
    QFile file;
    if (!file.open(handle, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        std::fclose(handle);
        return cannot_write(path, file.errorString().toStdString());
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size || !file.flush() ||
        !platform::sync_file(file.handle())) {
        return cannot_write(path, file.error() != QFileDevice::NoError
                                      ? file.errorString().toStdString()
                                      : std::string("the disk is full"));
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return cannot_write(path, file.errorString().toStdString());
    if (!partial.commit()) return cannot_write(path, partial.error());
    return {};
}

namespace {

// Why a file may not be replaced at `target`: only a regular file (or a link to one) is; a
// device, a pipe or a folder there would be replaced by a regular file.
std::string not_replaceable(const std::filesystem::path& target) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(target, ec);
    if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return {};
    return std::filesystem::is_directory(st) ? "it is a folder" : "it is not a regular file";
}

}  // namespace

PartialFile::PartialFile(const std::string& final_path) : m_final(final_path) {
    const std::filesystem::path target = paths::fs_path(final_path);
    if (m_error = not_replaceable(target); !m_error.empty()) return;
    const std::string name = paths::utf8(target.filename());
    std::string stem = paths::strip_extension(name);
    const std::string ext = cut_utf8(name.substr(stem.size()), 32);
    const std::string tail =
        ".partial-" + std::to_string(QCoreApplication::applicationPid()) + "-XXXXXX" + ext;
    // A name near the longest allowed still gets a temporary name that is allowed.
    stem = cut_utf8(stem, kNameMax - 1 - std::min(tail.size(), kNameMax - 1));
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string pattern = paths::utf8(folder / paths::fs_path("." + stem + tail));
    // Made and registered in one step, so that a program closing meanwhile either removes it
    // or never lets it be made.
    std::lock_guard lock(g_mutex);
    if (g_abandoned) {
        m_error = "the program is closing";
        return;
    }
#ifdef _WIN32
    QTemporaryFile file(QString::fromStdString(pattern));
    file.setAutoRemove(false);
    if (!file.open()) {
        m_error = file.errorString().toStdString();
        return;
    }
    m_path = file.fileName().toStdString();
    file.close();
#else
    // By the path's own bytes: a folder's name need not be UTF-8.
    std::string made = pattern;
    const int fd = mkstemps(made.data(), static_cast<int>(ext.size()));
    if (fd < 0) {
        m_error = std::strerror(errno);
        return;
    }
    ::close(fd);
    m_path = made;
#endif
    g_dirs.insert(m_path);
}

PartialFile::~PartialFile() {
    if (m_path.empty()) return;
    std::lock_guard lock(g_mutex);
    g_dirs.erase(m_path);
    if (m_committed) return;
    std::error_code ec;
    std::filesystem::remove(paths::fs_path(m_path), ec);
}

bool PartialFile::commit() {
    if (m_path.empty()) return false;
    // Checked again: something else may have been put there meanwhile.
    if (m_error = not_replaceable(paths::fs_path(m_final)); !m_error.empty()) return false;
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
    std::lock_guard lock(g_mutex);
    g_made_folders.insert(g_made_folders.end(), m_made.begin(), m_made.end());
}

void CreatedFolders::keep() {
    forget();
    m_made.clear();
}

void CreatedFolders::forget() {
    std::lock_guard lock(g_mutex);
    for (const std::string& made : m_made) {
        const auto at = std::find(g_made_folders.rbegin(), g_made_folders.rend(), made);
        if (at != g_made_folders.rend()) g_made_folders.erase(std::next(at).base());
    }
}

CreatedFolders::~CreatedFolders() {
    forget();
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
        std::error_code ec;
        std::filesystem::remove(paths::fs_path(*it), ec);  // only when empty
    }
}

}  // namespace brelvik::media
