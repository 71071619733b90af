// A job host that carries every call out directly on the calling thread, for tests of the jobs
// without a window: its own parameter model, the log lines and progress kept, a stop asked for
// by setting `stop`, the timeline stored, and a cache of measured series of its own when
// `cache_folder` is set.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "jobs/job_host.h"

namespace brelvik::testing {

class DirectHost : public core::JobHost {
  public:
    void on_ui(const std::function<void()>& f) override { f(); }
    core::ParameterModel& params() override { return model; }
    JobReporter reporter() override {
        JobReporter r;
        r.log = [this](const std::string& line) { lines.push_back(line); };
        r.progress = [this](double fraction) { progress.push_back(fraction); };
        r.stop_requested = [this] { return stop.load(); };
        return r;
    }
    void store_timeline(const Timeline& t) override { timeline = t; }
    Timeline timeline_for_build() override { return timeline; }
    // Every look at a running analysis's series is kept.
    void show_so_far(const core::MeasuredSoFar& s) override { so_far.push_back(s); }
    std::chrono::milliseconds so_far_every() const override { return {}; }
    core::AnalysisCache cache() override {
        return cache_folder.empty() ? core::AnalysisCache::user()
                                    : core::AnalysisCache(cache_folder);
    }

    core::ParameterModel model;
    std::vector<std::string> lines;
    std::vector<double> progress;
    std::atomic<bool> stop{false};
    Timeline timeline;
    std::filesystem::path cache_folder;
    std::vector<core::MeasuredSoFar> so_far;
};

}  // namespace brelvik::testing
