#include "encode_queue.h"

namespace brelvik::render {

EncodeQueue::EncodeQueue(size_t width, Runner runner, Finished finished)
    : m_width(width == 0 ? 1 : width),
      m_runner(std::move(runner)),
      m_finished(std::move(finished)) {}

EncodeQueue::~EncodeQueue() {
    for (auto& r : m_running) {
        if (r.result.valid()) r.result.wait();
    }
}

void EncodeQueue::finish_oldest() {
    Running r = std::move(m_running.front());
    m_running.pop_front();
    const media::CaptureResult run = r.result.get();  // rethrows a failure to start the tool
    if (run.exit_code != 0) {
        if (m_failure.empty()) m_failure = output_tail(run.output);
        // One that said nothing (ended from outside, say) has failed all the same.
        if (m_failure.empty())
            m_failure = "the encoder ended with code " + std::to_string(run.exit_code);
        return;
    }
    if (!m_failure.empty()) return;  // nothing after a failed segment is reported
    m_finished(r.plan, r.idx);
}

bool EncodeQueue::make_room() {
    while (m_running.size() >= m_width && m_failure.empty()) finish_oldest();
    return m_failure.empty();
}

void EncodeQueue::submit(SegmentPlan plan, int idx) {
    auto args = plan.args;
    Runner runner = m_runner;
    m_running.push_back({idx, std::move(plan),
                         std::async(std::launch::async, [runner, args] { return runner(args); })});
}

bool EncodeQueue::drain() {
    while (!m_running.empty()) finish_oldest();
    return m_failure.empty();
}

}  // namespace brelvik::render
