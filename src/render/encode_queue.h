// The segment encodes of a build: at most `width` run at once, and they are finished (and
// reported) strictly in the order they were submitted, whatever order they end in.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "media/process.h"
#include "segment_render.h"

namespace brelvik::render {

class EncodeQueue {
  public:
    // Runs one command to its end (the real one is media::run_capture).
    using Runner = std::function<media::CaptureResult(const std::vector<std::string>&)>;
    // Receives each encode that succeeded, in submission order, with its segment index.
    using Finished = std::function<void(const SegmentPlan& plan, int idx)>;

    EncodeQueue(size_t width, Runner runner, Finished finished);
    // Waits for every encode under way, whatever happens.
    ~EncodeQueue();
    EncodeQueue(const EncodeQueue&) = delete;
    EncodeQueue& operator=(const EncodeQueue&) = delete;

    // Finishes the oldest encodes until there is room for one more; false once one has failed.
    bool make_room();
    // Starts the plan's encode (call make_room first).
    void submit(SegmentPlan plan, int idx);
    // Finishes every encode under way, in order; false once one has failed.
    bool drain();
    // The tail of the first failing encode's output; empty while none failed.
    const std::string& failure() const { return m_failure; }

  private:
    struct Running {
        int idx;
        SegmentPlan plan;
        std::future<media::CaptureResult> result;
    };
    void finish_oldest();

    size_t m_width;
    Runner m_runner;
    Finished m_finished;
    std::deque<Running> m_running;
    std::string m_failure;
};

}  // namespace brelvik::render
