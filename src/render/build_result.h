// How a build ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/failure.h"

namespace brelvik::render {

// How a build ended: built, stopped by the user, or failed, with why as a message key and its
// fields ("err_build_nothing_kept", or "err_said" with a failing encode's own words), which
// the front ends put into words.
struct BuildResult {
    enum class Ending { Built, Stopped, Failed };
    Ending ending = Ending::Failed;
    Failure failure;  // none unless it failed

    static BuildResult built() { return {Ending::Built, {}}; }
    static BuildResult stopped() { return {Ending::Stopped, {}}; }
    static BuildResult failed(Failure why) { return {Ending::Failed, std::move(why)}; }
    static BuildResult failed(std::string key,
                              std::vector<std::pair<std::string, std::string>> fields = {}) {
        return failed(Failure{std::move(key), std::move(fields)});
    }
    // Failed with a tool's or an error's own words.
    static BuildResult said(std::string text) { return failed(brelvik::said(std::move(text))); }
    bool ok() const { return ending == Ending::Built; }
    bool was_stopped() const { return ending == Ending::Stopped; }
};

}  // namespace brelvik::render
