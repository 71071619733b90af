// What a job needs of the front end that runs it. The window carries every call out on its UI
// thread and waits; the command line carries them out directly.
#pragma once

#include <functional>
#include <string>

#include "common/types.h"
#include "parameters.h"

namespace brelvik::core {

class JobHost {
public:
    virtual ~JobHost() = default;

    // Runs f where the parameter model may be read and written (the UI thread) and waits.
    virtual void on_ui(const std::function<void()>& f) = 0;
    // The parameter model; touch it only inside on_ui.
    virtual ParameterModel& params() = 0;

    virtual void log(const std::string& line) = 0;
    virtual void progress(double fraction) = 0;
    virtual void status(const std::string& text) = 0;
    virtual bool stop_requested() = 0;

    // Analysis: the completed timeline is stored, "Build" enabled.
    virtual void store_timeline(const Timeline& timeline) = 0;
    virtual void analysis_completed() = 0;
    // Clears the one-click request and tells whether it was set.
    virtual bool take_build_request() = 0;
    // Has the build started once the job's ending has been carried out.
    virtual void start_build_after_ending() = 0;
    // The analysis ended with an error (not a stop); `message` is the logged error line.
    virtual void analysis_failed(const std::string& /*message*/) {}
    // The ending of the analysis job, on every way out.
    virtual void end_analysis() = 0;

    // Build: the timeline of the last completed analysis, and the ending on every way out.
    virtual Timeline timeline_for_build() = 0;
    virtual void end_build() = 0;

    // The reporter handed to core operations: log, progress and the stop query of this host.
    JobReporter reporter() {
        JobReporter r;
        r.log = [this](const std::string& line) { log(line); };
        r.progress = [this](double f) { progress(f); };
        r.stop_requested = [this] { return stop_requested(); };
        return r;
    }

    // Reads a value of the parameter model where it lives.
    template <typename F>
    auto read(F&& f) -> decltype(f(params())) {
        decltype(f(params())) out{};
        on_ui([&] { out = f(params()); });
        return out;
    }
};

}  // namespace brelvik::core
