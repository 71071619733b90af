/*
 * Implements the platform interface with POSIX calls, with some Linux additions such as /proc and
 * the parent-death signal. Most functions stand alone and report failure by an empty or false
 * result. Two keep something alive after they return: on_interrupt leaves a pipe and a waiting
 * thread that the signal handler feeds, and watch_window_loss leaves an event filter installed
 * until the application object is destroyed.
 */
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xproto.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QProcess>
#include <QtGlobal>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform.h"

namespace brelvik::platform {

void prepare_child_process(QProcess& process) {
#ifdef __linux__
    // The child ends with the program, even one killed outright: no tool runs on, orphaned.
    const pid_t parent = ::getpid();
    // The modifier runs in the child between fork and exec, so it must keep to calls allowed
    // there, and it has to be set before the process is started. Linux ties the death signal to
    // the thread that forked, so the child also ends when that thread does.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The signal covers only a death after prctl; a parent that died earlier shows as a
        // changed parent id. _exit skips the exit handlers copied from the program.
        if (::getppid() != parent) ::_exit(1);  // the program ended before the line above
    });
#else
    (void)process;
#endif
}

void kill_process(long long pid) {
    // The test matters because kill takes 0 as the caller's process group and -1 as every process
    // it may signal.
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

std::string tool_file_name(const std::string& tool) {
    return tool;
}

bool search_tools_on_path() {
    return true;
}

std::vector<std::filesystem::path> settings_base_candidates() {
    std::vector<std::filesystem::path> out;
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    // An empty variable counts as unset. With only HOME=/home/u the result is /home/u/.config,
    // then /home/u.
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME"}) {
        std::string v = env(name);
        if (!v.empty()) out.emplace_back(v);
    }
    std::string home = env("HOME");
    if (!home.empty()) {
        out.push_back(std::filesystem::path(home) / ".config");
        out.emplace_back(home);
    }
    return out;
}

std::filesystem::path cache_folder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // The XDG rules ignore a relative cache home.
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "Kalvora" / "Brelvik";
    if (home && *home) return std::filesystem::path(home) / ".cache" / "Kalvora" / "Brelvik";
    return {};
}

void prefer_offscreen_drawing() {
    // Qt reads the variable when the application object is made, so setting it later has no
    // effect.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

void set_taskbar_identity(const std::string&) {}

namespace {
// The signal handler writes to [1] and the thread in on_interrupt reads from [0].
int g_interrupt_pipe[2] = {-1, -1};
void note_interrupt(int signal_number) {
    const char byte = static_cast<char>(signal_number);
    [[maybe_unused]] const auto n = ::write(g_interrupt_pipe[1], &byte, 1);
}
}  // namespace

void on_interrupt(void (*handler)(int exit_status)) {
    // The signal handler only writes a byte; a waiting thread, where locking and cleaning up are
    // safe, runs the handler. The signal mask stays as it is, so child processes inherit nothing.
    if (::pipe(g_interrupt_pipe) != 0) return;
    std::thread([handler] {
        char byte = 0;
        // A read that fails, for instance interrupted by a signal, is tried again.
        while (::read(g_interrupt_pipe[0], &byte, 1) < 0) {
        }
        // The byte is the signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives
        // 129. The thread reads one byte, so the handler runs once however many signals follow.
        handler(128 + byte);
    }).detach();
    struct sigaction sa {};
    sa.sa_handler = note_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

bool stderr_is_terminal() {
    return ::isatty(2) == 1;
}

const char* text_line_end() {
    return "\n";
}

std::tm local_time(std::time_t moment) {
    std::tm tm{};
    localtime_r(&moment, &tm);
    return tm;
}

const char* all_files_pattern() {
    return "*";
}

namespace {

// The umask without changing it for other threads: Linux tells it in /proc; elsewhere it is
// read by setting it and setting it back, once.
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // "Umask:" is 6 characters long; from "Umask:\t0022" stoul skips the tab and reads 0022 as
        // octal.
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    // umask can be read only by setting it, so call_once keeps threads from mixing up the two
    // calls. Later calls return the value found then.
    static std::once_flag once;
    static mode_t mask = 022;
    std::call_once(once, [] {
        mask = ::umask(022);
        ::umask(mask);
    });
    return mask;
}

}  // namespace

std::string file_change_stamp(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    // The nanoseconds are not padded, so the stamp is for comparing as text: inode 7 changed at
    // 100 s and 5 ns gives "\ninode=7\nchanged=100.5".
    return "\ninode=" + std::to_string(st.st_ino) +
           "\nchanged=" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
}

bool process_alive(long long pid) {
    if (pid <= 0) return false;
    // Signal 0 sends nothing and only checks the id; EPERM means the process exists but belongs to
    // someone else. An ended child not yet waited for still counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool sync_file(int fd) {
    // EINVAL and EROFS mean that this kind of file cannot be synced, which counts as success, as
    // does having no file (fd below 0). Other errors, such as EIO or ENOSPC, give false.
    return fd < 0 || ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

bool give_final_permissions(const std::filesystem::path& temporary,
                            const std::filesystem::path& final_path) {
    struct stat existing {};
    // An existing 0640 file gives 0640; without one, umask 022 gives 0644. The mask 0777 drops the
    // setuid, setgid and sticky bits, and a target that is not a regular file is treated as
    // absent.
    const mode_t mode = ::stat(final_path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? (existing.st_mode & 0777)
                            : (0666 & ~current_umask());
    return ::chmod(temporary.c_str(), mode) == 0;
}

namespace {

// X11 tells a window's own client when the window is destroyed; Qt does nothing with that news.
class WindowLossFilter : public QAbstractNativeEventFilter {
  public:
    WindowLossFilter(xcb_window_t window, std::function<void()> lost)
        : m_window(window), m_lost(std::move(lost)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!m_lost || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only tells that another client sent the event, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window != m_window)
            return false;
        // m_lost is emptied before the call, so the callback runs at most once even if it leads to
        // further events. Returning false leaves the event to Qt.
        std::exchange(m_lost, {})();
        return false;
    }

  private:
    xcb_window_t m_window;
    std::function<void()> m_lost;
};

}  // namespace

void watch_window_loss(unsigned long long window_id, std::function<void()> lost) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    auto* filter = new WindowLossFilter(static_cast<xcb_window_t>(window_id), std::move(lost));
    app->installNativeEventFilter(filter);
    // The filter is not a QObject and can have no parent, so the application's destroyed signal
    // frees it.
    QObject::connect(app, &QObject::destroyed, [filter] { delete filter; });
}

}  // namespace brelvik::platform
