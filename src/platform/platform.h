// Operating-system specific pieces behind one neutral interface. Windows has its own source
// file; every other system uses the POSIX one.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QProcess;

namespace brelvik::platform {

// Windows: the child gets CREATE_NO_WINDOW so that no console window opens. Elsewhere nothing.
void prepare_child_process(QProcess& process);

// Ends the process with that id at once; failures are ignored.
void kill_process(long long pid);

// Directory of the running executable, symbolic links resolved; empty when unknown.
std::filesystem::path executable_dir();

// File name of a media tool: "ffmpeg.exe" on Windows, "ffmpeg" elsewhere.
std::string tool_file_name(const std::string& tool);

// Whether tools are also looked up on the PATH after the program's own folders.
bool search_tools_on_path();

// Folders that may hold the settings, best first, each only when its variable is set:
// APPDATA, LOCALAPPDATA, then (not on Windows) the XDG config home, then the home directory.
std::vector<std::filesystem::path> settings_base_candidates();

// The folder for analyses kept between runs (not created here): LOCALAPPDATA\Kalvora\Brelvik\cache
// on Windows; elsewhere the XDG cache home (else ~/.cache) + /Kalvora/Brelvik. Empty when none
// of those variables is set.
std::filesystem::path cache_folder();

// Before a GUI application is made only to draw into images: elsewhere than on Windows the
// offscreen platform is chosen (unless one is set), so that no display is needed; Windows draws
// without a window as it is.
void prefer_offscreen_drawing();

// Names the process to the Windows taskbar; does nothing elsewhere. Failures are ignored.
void set_taskbar_identity(const std::string& app_user_model_id);

// Calls the handler on a thread of its own when the user interrupts the program (Ctrl+C, a
// termination request, a hang-up or, on Windows, a closing console), with the exit status
// that the interruption calls for (130, 143, 129); the handler is expected to end the process.
void on_interrupt(void (*handler)(int exit_status));

// Whether standard error is a terminal (progress bars are drawn only there).
bool stderr_is_terminal();

// The local date and time of a moment.
std::tm local_time(std::time_t moment);

// The file-chooser pattern that matches every file: "*.*" on Windows, "*" elsewhere (where
// files without a dot exist).
const char* all_files_pattern();

// Gives a finished temporary file the permissions of the file it is about to replace, or, when
// there is none, those an ordinary new file gets under the process's umask (temporary files are
// made private). Does nothing on Windows, where files inherit their folder's rights. False when
// the permissions could not be set.
bool give_final_permissions(const std::filesystem::path& temporary,
                            const std::filesystem::path& final_path);

// Calls `lost` (on the UI thread) when the native window with that id is destroyed without a
// close request, as a forced close by some window managers or `xdotool windowclose` does on X11.
// Needs a running application object; the watch lasts as long as the application.
void watch_window_loss(unsigned long long window_id, std::function<void()> lost);

// What changes whenever a file is rewritten or replaced, beyond its size and modification time:
// "\ninode=…\nchanged=…" (the status-change time, which no program can set back) where the
// system has them, else "".
std::string file_change_stamp(const std::filesystem::path& file);

// Whether a process with that id runs (one that cannot be asked about counts as running).
bool process_alive(long long pid);

// Writes what the system holds of the open file to the disk; false when that fails (a full
// disk shows here on some file systems).
bool sync_file(int fd);

// Line end of text files on this platform.
const char* text_line_end();

}  // namespace brelvik::platform
