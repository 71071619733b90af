#include <io.h>
#include <shobjidl.h>
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>
#include <utility>

#include "platform.h"

namespace brelvik::platform {

void prepare_child_process(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
}

void kill_process(long long pid) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (h) {
        TerminateProcess(h, 1);
        CloseHandle(h);
    }
}

std::filesystem::path executable_dir() {
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    if (n == 0) return {};
    std::error_code ec;
    auto p = std::filesystem::canonical(std::filesystem::path(std::wstring(buf, n)), ec);
    return ec ? std::filesystem::path(std::wstring(buf, n)).parent_path() : p.parent_path();
}

std::string tool_file_name(const std::string& tool) {
    return tool + ".exe";
}

bool search_tools_on_path() {
    return false;
}

std::vector<std::filesystem::path> settings_base_candidates() {
    std::vector<std::filesystem::path> out;
    for (const wchar_t* name : {L"APPDATA", L"LOCALAPPDATA", L"USERPROFILE"}) {
        const wchar_t* v = _wgetenv(name);
        if (v && *v) out.emplace_back(v);
    }
    return out;
}

std::filesystem::path cache_folder() {
    const wchar_t* v = _wgetenv(L"LOCALAPPDATA");
    if (!v || !*v) return {};
    return std::filesystem::path(v) / L"Kalvora" / L"Brelvik" / L"cache";
}

void prefer_offscreen_drawing() {}

void set_taskbar_identity(const std::string& app_user_model_id) {
    using SetIdFn = HRESULT(WINAPI*)(PCWSTR);
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return;
    auto fn =
        reinterpret_cast<SetIdFn>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID"));
    if (fn) {
        std::wstring wide(app_user_model_id.begin(), app_user_model_id.end());
        fn(wide.c_str());
    }
}

namespace {
void (*g_interrupt)(int) = nullptr;
BOOL WINAPI console_handler(DWORD event) {
    if (g_interrupt) {
        g_interrupt(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130
                    : event == CTRL_CLOSE_EVENT                        ? 129
                                                                       : 143);
    }
    return TRUE;
}
}  // namespace

void on_interrupt(void (*handler)(int exit_status)) {
    g_interrupt = handler;
    SetConsoleCtrlHandler(console_handler, TRUE);
}

bool stderr_is_terminal() {
    return _isatty(2) != 0;
}

const char* text_line_end() {
    return "\r\n";
}

std::tm local_time(std::time_t moment) {
    std::tm tm{};
    localtime_s(&tm, &moment);
    return tm;
}

const char* all_files_pattern() {
    return "*.*";
}

bool give_final_permissions(const std::filesystem::path&, const std::filesystem::path&) {
    return true;
}

namespace {

class WindowLossFilter : public QAbstractNativeEventFilter {
  public:
    WindowLossFilter(HWND window, std::function<void()> lost)
        : m_window(window), m_lost(std::move(lost)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!m_lost || type != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DESTROY && msg->hwnd == m_window) std::exchange(m_lost, {})();
        return false;
    }

  private:
    HWND m_window;
    std::function<void()> m_lost;
};

}  // namespace

void watch_window_loss(unsigned long long window_id, std::function<void()> lost) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    auto* filter = new WindowLossFilter(reinterpret_cast<HWND>(window_id), std::move(lost));
    app->installNativeEventFilter(filter);
    QObject::connect(app, &QObject::destroyed, [filter] { delete filter; });
}

}  // namespace brelvik::platform
