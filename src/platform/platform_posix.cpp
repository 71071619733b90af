#include <unistd.h>

#include <QProcess>
#include <QtGlobal>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform.h"

namespace brelvik::platform {

void prepare_child_process(QProcess&) {}

void kill_process(long long pid) {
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

void set_taskbar_identity(const std::string&) {}

namespace {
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
        while (::read(g_interrupt_pipe[0], &byte, 1) < 0) {
        }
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

}  // namespace brelvik::platform
