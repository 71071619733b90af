#include <QProcess>
#include <csignal>
#include <cstdlib>
#include <system_error>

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

std::string tool_file_name(const std::string& tool) { return tool; }

bool search_tools_on_path() { return true; }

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

void set_taskbar_identity(const std::string&) {}

const char* text_line_end() { return "\n"; }

}  // namespace brelvik::platform
