/*
 * Implements the platform interface with Win32 calls. Most functions open a handle, ask one
 * question and close it again, with an empty or false result on failure. Some state outlasts its
 * call: the job that prepare_child_process puts the program into, the interrupt handler kept in
 * g_interrupt, and the event filter that watch_window_loss leaves with the application object.
 */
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
    // The program and its children share a job that ends them all when the program ends, even
    // when it is killed outright: no tool runs on, orphaned. Made once; failures are ignored.
    static const bool in_job = [] {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (!job) return false;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // Windows ends the processes in the job when its last handle closes, and children started
        // by a member join the job by themselves.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        // Closing the handle here would end the program itself, as it is now in the job; Windows
        // closes it when the program ends.
        return AssignProcessToJobObject(job, GetCurrentProcess()) != 0;  // the handle stays open
    }();
    (void)in_job;
    // The modifier is applied when the process starts, so this must be called before that. The
    // flag is added to those Qt has set.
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
    // n leaves out the terminating zero. When links cannot be resolved, the path as Windows gave
    // it is used.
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
    // Read as wide text, so folder names outside the ANSI code page survive. An empty variable
    // counts as unset.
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
    // Looked up at run time, so a system without the function simply goes without the identity.
    auto fn =
        reinterpret_cast<SetIdFn>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID"));
    if (fn) {
        // Widens char by char, which is right for ASCII, so the id must keep to that.
        std::wstring wide(app_user_model_id.begin(), app_user_model_id.end());
        fn(wide.c_str());
    }
}

namespace {
void (*g_interrupt)(int) = nullptr;
// Windows calls this on a thread of its own. Ctrl+C and Ctrl+Break give 130, a closing console
// 129, and the rest, such as logoff or shutdown, 143. TRUE reports the event as handled, so the
// default handler, which would end the process, does not run.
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
    // Set before the registration, so that console_handler finds it from the first event on.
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
    // Microsoft's localtime_s takes the result first, the reverse of localtime_r.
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

// Watches the native messages for WM_DESTROY on one window. Qt tags messages for windows
// "windows_generic_MSG"; other types pass by. The callback is taken out of m_lost before it runs,
// so it runs at most once, and false leaves the message to Qt.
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
    // Without an application object nothing is installed and the callback is dropped.
    if (!app) return;
    auto* filter = new WindowLossFilter(reinterpret_cast<HWND>(window_id), std::move(lost));
    app->installNativeEventFilter(filter);
    // The filter has no QObject parent, so it is deleted when the application object goes.
    QObject::connect(app, &QObject::destroyed, [filter] { delete filter; });
}

bool process_alive(long long pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied means that the process exists but may not be opened; other errors count as not
    // running.
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // Opening alone proves nothing, since an ended process can still be opened while someone holds
    // a handle to it; the exit code decides.
    const bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return alive;
}

bool sync_file(int fd) {
    // No file (fd below 0) counts as synced.
    return fd < 0 || _commit(fd) == 0;
}

std::string file_change_stamp(const std::filesystem::path& file) {
    // Access 0 asks for attributes only, and full sharing leaves other programs free to read,
    // write or delete the file meanwhile. FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened
    // too.
    HANDLE h = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return {};
    const unsigned long long index =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return "\ninode=" + std::to_string(index);
}

}  // namespace brelvik::platform
