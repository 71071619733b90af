// The program's start-up, from the settings and the language to the shown window.
#pragma once

#include <memory>

#include "app.h"

namespace brelvik::gui {

// Reads the settings, selects the language, checks that both tools exist (otherwise shows the
// error box in the selected language and returns nothing), and builds the window.
std::unique_ptr<App> start_app(const ErrorBox& error_box = default_error_box);

// An interruption (Ctrl+C, a termination request, a hang-up) and an exit forced by the toolkit
// (the display gone) take the way of a window closed during a job: the running child ends, the
// scratch folders and any unfinished output are removed, and the program ends with 130, 143 or
// 129 for the signals.
void install_exit_cleanup();

// Shows the window and runs the event loop until the window is closed or lost (its native window
// destroyed without a close request). A job still running then ends the way of a close during a
// job: its child process ends, its scratch files are removed, and the process exits at once.
// Otherwise returns the loop's exit status.
int run_window(App& app);

// The whole program: start-up, the event loop, and the exit. Returns the exit status.
int run_program(int argc, char** argv);

}  // namespace brelvik::gui
