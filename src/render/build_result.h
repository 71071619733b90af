// How a build ended.
#pragma once

#include <string>
#include <utility>

namespace brelvik::render {

// How a build ended: built, stopped by the user, or failed, with what went wrong ("No clips
// generated (everything cut?)", the tail of a failing encode's output, ...).
struct BuildResult {
    enum class Ending { Built, Stopped, Failed };
    Ending ending = Ending::Failed;
    std::string why;  // empty unless it failed

    static BuildResult built() { return {Ending::Built, {}}; }
    static BuildResult stopped() { return {Ending::Stopped, {}}; }
    static BuildResult failed(std::string why) { return {Ending::Failed, std::move(why)}; }
    bool ok() const { return ending == Ending::Built; }
    bool was_stopped() const { return ending == Ending::Stopped; }
};

}  // namespace brelvik::render
