#include "process.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "common/paths.h"
#include "platform/platform.h"
#include "scratch.h"

namespace brelvik::media {
namespace {

std::mutex g_children_mutex;
std::set<long long> g_children;
bool g_closing = false;  // once set, no child may run any more

// Keeps the child's id in the registry for as long as it runs.
class ChildRegistration {
  public:
    explicit ChildRegistration(long long pid) : m_pid(pid) {
        std::lock_guard lock(g_children_mutex);
        if (g_closing) {
            platform::kill_process(m_pid);  // started while the program was being closed
            return;
        }
        g_children.insert(m_pid);
    }
    ~ChildRegistration() {
        std::lock_guard lock(g_children_mutex);
        g_children.erase(m_pid);
    }
    ChildRegistration(const ChildRegistration&) = delete;
    ChildRegistration& operator=(const ChildRegistration&) = delete;

  private:
    long long m_pid;
};

void deliver(QProcess& p, const ChunkSink& on_stdout, const ChunkSink& on_stderr) {
    const QByteArray out = p.readAllStandardOutput();
    if (!out.isEmpty() && on_stdout) on_stdout(std::string_view(out.constData(), out.size()));
    if (p.processChannelMode() != QProcess::SeparateChannels) return;
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty() && on_stderr) on_stderr(std::string_view(err.constData(), err.size()));
}

}  // namespace

namespace {
std::mutex g_watch_mutex;
StartWatcher g_watcher;

void tell_watcher(const std::vector<std::string>& args) {
    std::lock_guard<std::mutex> lock(g_watch_mutex);
    if (g_watcher) g_watcher(args);
}
}  // namespace

void watch_starts(StartWatcher watcher) {
    std::lock_guard<std::mutex> lock(g_watch_mutex);
    g_watcher = std::move(watcher);
}

int run_streaming(const std::vector<std::string>& args, StderrMode mode, const ChunkSink& on_stdout,
                  const ChunkSink& on_stderr) {
    return run_stoppable(args, mode, on_stdout, on_stderr, {});
}

namespace {

// A file name may be any bytes but a child's arguments reach it as text: a path whose bytes are
// not UTF-8 (legal on Linux, common from old archives and cameras) is handed over as a link with
// a plain name, in a folder of links that lives as long as the program. The link works for a
// file still to be written too: the tool creates it where the link points.
std::string reachable_arg(const std::string& arg) {
#ifdef _WIN32
    return arg;  // paths are UTF-16 there, held as UTF-8
#else
    const auto is_text = [](const std::string& s) {
        const QByteArray bytes = QByteArray::fromStdString(s);
        return QString::fromUtf8(bytes).toUtf8() == bytes;
    };
    if (is_text(arg)) return arg;
    namespace fs = std::filesystem;
    const fs::path path = paths::fs_path(arg);
    std::error_code ec;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::exists(path, ec) && !fs::is_directory(folder, ec)) return arg;  // not a path
    static std::mutex mutex;
    static std::map<std::string, std::string> links;
    static std::unique_ptr<QTemporaryDir> dir;
    static std::unique_ptr<ScratchRegistration> registered;
    std::lock_guard lock(mutex);
    if (const auto it = links.find(arg); it != links.end()) return it->second;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/brelvik-links-XXXXXX");
        if (!dir->isValid()) return arg;
        registered = std::make_unique<ScratchRegistration>(dir->path().toStdString());
    }
    // The extension tells a tool the format of a file it writes; kept when it is plain text.
    std::string ext = path.extension().native();
    if (!is_text(ext)) ext.clear();
    const fs::path link =
        fs::path(dir->path().toStdString()) / ("p" + std::to_string(links.size() + 1) + ext);
    fs::create_symlink(fs::absolute(path, ec), link, ec);
    if (ec) return arg;
    return links[arg] = link.string();
#endif
}

}  // namespace

int run_stoppable(const std::vector<std::string>& args, StderrMode mode, const ChunkSink& on_stdout,
                  const ChunkSink& on_stderr, const std::function<bool()>& stop) {
    if (args.empty()) throw ToolStartError("empty command");
    tell_watcher(args);
    {
        std::lock_guard lock(g_children_mutex);
        if (g_closing) throw ToolStartError("cannot start " + args[0] + ": the program is closing");
    }
    QProcess p;
    p.setProgram(QString::fromStdString(args[0]));
    QStringList rest;
    for (size_t i = 1; i < args.size(); ++i) rest << QString::fromStdString(reachable_arg(args[i]));
    p.setArguments(rest);
    switch (mode) {
        case StderrMode::Merge:
            p.setProcessChannelMode(QProcess::MergedChannels);
            break;
        case StderrMode::Discard:
            p.setStandardErrorFile(QProcess::nullDevice());
            break;
        case StderrMode::Separate:
            p.setProcessChannelMode(QProcess::SeparateChannels);
            break;
    }
    platform::prepare_child_process(p);
    p.start(QIODevice::ReadWrite);
    if (!p.waitForStarted(-1)) {
        throw ToolStartError("cannot start " + args[0] + ": " + p.errorString().toStdString());
    }
    p.closeWriteChannel();
    ChildRegistration registration(p.processId());

    try {
        for (;;) {
            const bool ready = p.waitForReadyRead(stop ? 100 : -1);
            deliver(p, on_stdout, on_stderr);
            if (stop && stop()) {
                p.kill();
                p.waitForFinished(-1);
                return STOPPED;
            }
            if (p.state() == QProcess::NotRunning) break;
            if (!ready) p.waitForFinished(20);  // woke without data: do not spin
        }
        p.waitForFinished(-1);
        deliver(p, on_stdout, on_stderr);
    } catch (...) {
        p.kill();
        p.waitForFinished(-1);
        throw;
    }
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

std::string decode_tool_text(std::string_view bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::string normalize_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

CaptureResult run_capture(const std::vector<std::string>& args) {
    return run_capture(args, {});
}

CaptureResult run_capture(const std::vector<std::string>& args, const std::function<bool()>& stop) {
    std::string bytes;
    CaptureResult result;
    result.exit_code = run_stoppable(
        args, StderrMode::Merge, [&](std::string_view chunk) { bytes.append(chunk); }, {}, stop);
    result.output = normalize_line_ends(decode_tool_text(bytes));
    return result;
}

void terminate_running_children() {
    std::lock_guard lock(g_children_mutex);
    g_closing = true;
    for (long long pid : g_children) platform::kill_process(pid);
}

}  // namespace brelvik::media
