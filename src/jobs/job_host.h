// What a job needs of the front end that runs it: the reporter, the hop to where the parameter
// model lives, the timeline and the cache of measured series. The window carries every call out on
// its UI thread and waits; the command line carries them out directly. How a job's ending is shown
// is each front end's own.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "common/types.h"
#include "model/parameters.h"
#include "stored/analysis_cache.h"

namespace brelvik::core {

// What an analysis still running has measured: its series over the start of the recording.
struct MeasuredSoFar {
    Measurements measured;  // `duration`: how far the series it is still making reach
    double length = 0.0;    // the whole recording's length
    // Every series the plan is scored from reaches `measured.duration` (the one decode of fast
    // mode), so that a plan of that stretch can be shown.
    bool scorable = false;
};

class JobHost {
  public:
    virtual ~JobHost() = default;

    // Runs f where the parameter model may be read and written (the UI thread) and waits.
    virtual void on_ui(const std::function<void()>& f) = 0;
    // The parameter model; touch it only inside on_ui.
    virtual ParameterModel& params() = 0;
    // Log lines, progress and the stop query of this front end.
    virtual JobReporter reporter() = 0;

    // The analysis stores its completed timeline; a build takes the last one stored.
    virtual void store_timeline(const Timeline& timeline) = 0;
    virtual Timeline timeline_for_build() = 0;

    // The cache of measured series the analysis reads and fills: the user's, unless the host
    // keeps another.
    virtual AnalysisCache cache() { return AnalysisCache::user(); }

    // The analysis hands over what it has measured while it runs, every so_far_every() (the
    // first time after at most a fifth of a second): the window's strip fills in. A host that
    // shows nothing of it ignores it.
    virtual void show_so_far(const MeasuredSoFar& so_far) { (void)so_far; }
    virtual std::chrono::milliseconds so_far_every() const { return std::chrono::seconds(1); }

    void log(const std::string& line) { reporter().log_line(line); }
    void progress(double fraction) { reporter().set_progress(fraction); }
    bool stop_requested() { return reporter().should_stop(); }

    // Reads a value of the parameter model where it lives.
    template <typename F>
    auto read(F&& f) -> decltype(f(params())) {
        decltype(f(params())) out{};
        on_ui([&] { out = f(params()); });
        return out;
    }
};

}  // namespace brelvik::core
