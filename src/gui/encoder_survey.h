// The graphics cards' encoders this machine can use, found while the window is up: ffmpeg lists
// its encoders, then each known one is opened once, every step a process of its own that the
// event loop waits for. Asked once per program run and ffmpeg.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brelvik::gui {

// The usable hardware encoders of the ffmpeg of the moment once a survey has ended; nothing
// before.
std::optional<std::vector<std::string>> surveyed_encoders();

// Starts a survey unless one has ended; `done` runs on the UI thread when it ends. The processes
// belong to `owner`: they end with it, and `done` is then not called.
void survey_encoders(QObject* owner, std::function<void()> done);

}  // namespace brelvik::gui
