// The one way this program runs a child process: an argument list, no shell, output streamed
// to the caller as it arrives. On Windows every child is created without a console window.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelvik::media {

// A child process that could not be started (missing or not executable tool).
class ToolStartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What happens to the child's standard error.
enum class StderrMode {
    Merge,     // into standard output, in the order the child wrote them
    Discard,   // to the null device; can never stall the child
    Separate,  // delivered through its own callback
};

using ChunkSink = std::function<void(std::string_view)>;

// Runs args[0] with the remaining arguments and blocks until it has ended and all its output has
// been read. Chunks are handed over as they arrive; standard input is closed at once.
// Returns the exit status (-1 when the child crashed). Throws ToolStartError when it cannot start.
int run_streaming(const std::vector<std::string>& args, StderrMode mode, const ChunkSink& on_stdout,
                  const ChunkSink& on_stderr = {});

// What run_stoppable returns when `stop` ended the child.
inline constexpr int STOPPED = -2;

// As run_streaming, and `stop` is asked at least ten times a second while the child runs: when it
// answers true the child is killed at once and STOPPED is returned.
int run_stoppable(const std::vector<std::string>& args, StderrMode mode, const ChunkSink& on_stdout,
                  const ChunkSink& on_stderr, const std::function<bool()>& stop);

// Tool output bytes as UTF-8 text in the system's code page; bytes that cannot be decoded are
// replaced, never an error.
std::string decode_tool_text(std::string_view bytes);

// Every line end (CR LF, or a lone CR) becomes a single LF.
std::string normalize_line_ends(std::string_view text);

struct CaptureResult {
    int exit_code = 0;
    std::string output;  // stdout and stderr merged, decoded, line ends normalised
};

// Runs the command with standard error merged into standard output and returns both as text.
CaptureResult run_capture(const std::vector<std::string>& args);
// The same, ended early (exit code STOPPED) once `stop` answers true; it is asked every 100 ms.
CaptureResult run_capture(const std::vector<std::string>& args, const std::function<bool()>& stop);

// Called with the argument list of every child process about to start, on the starting thread;
// for tests that count what a job runs. Pass an empty function to stop watching.
using StartWatcher = std::function<void(const std::vector<std::string>& args)>;
void watch_starts(StartWatcher watcher);

// Ends every child process that is still running and every one started from now on (used when
// the program is closed or interrupted during a job). Safe to call from any thread.
void terminate_running_children();

}  // namespace brelvik::media
