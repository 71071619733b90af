// The encode queue with a stand-in runner: order of reports, width, failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "render/encode_queue.h"

using namespace brelvik;
using namespace brelvik::render;

namespace {

// The name goes in twice: as args[1], where FakeRunner reads it to choose its delay and result,
// and as clip_path, where the report callback reads it.
SegmentPlan plan_named(const std::string& name) {
    SegmentPlan p;
    p.args = {"encode", name};
    p.clip_path = name;
    return p;
}

// A runner whose commands take as long as their name says ("slow" 60 ms, else 5 ms) and fail
// when the name starts with "bad"; it counts how many run at once.
struct FakeRunner {
    // Both counters are atomic because the queue may call the runner from several threads at once.
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    media::CaptureResult operator()(const std::vector<std::string>& args) {
        const int now = ++running;
        int seen = most.load();
        // Raises the peak to now unless another thread has already stored a higher one; a failed
        // exchange reloads seen, so the loop ends once either holds.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(args[1].rfind("slow", 0) == 0 ? 60 : 5));
        --running;
        if (args[1].rfind("bad", 0) == 0) return {1, "encode of " + args[1] + " failed"};
        return {0, ""};
    }
};

}  // namespace

// "slow-a" sleeps 60 ms and "b" 5 ms, so with a width of 2 or 3 "b" ends first, yet must still be
// reported second.
TEST(EncodeQueue, reports_in_submission_order_and_never_runs_more_than_its_width) {
    for (const size_t width : {1u, 2u, 3u}) {
        FakeRunner fake;
        // The callback fills this without a lock, so reports must not overlap; it is read once the
        // inner scope has destroyed the queue.
        std::vector<std::string> done;
        {
            EncodeQueue q(
                width, [&](const auto& a) { return fake(a); },
                [&](const SegmentPlan& p, int idx) {
                    done.push_back(std::to_string(idx) + p.clip_path);
                });
            int idx = 0;
            for (const char* name : {"slow-a", "b", "slow-c", "d", "e"}) {
                ASSERT_TRUE(q.make_room());
                q.submit(plan_named(name), ++idx);
            }
            EXPECT_TRUE(q.drain());
            EXPECT_TRUE(q.failure().empty());
        }
        EXPECT_EQ(done, (std::vector<std::string>{"1slow-a", "2b", "3slow-c", "4d", "5e"}))
            << width;
        EXPECT_LE(fake.most.load(), static_cast<int>(width));
        if (width > 1) {
            // A second command must have started while "slow-a" still slept, which proves that the
            // width is used and not just respected.
            EXPECT_GE(fake.most.load(), 2) << width;
        }
    }
}

TEST(EncodeQueue, a_failure_stops_the_reports_and_keeps_the_first_message) {
    FakeRunner fake;
    std::vector<int> done;
    EncodeQueue q(
        2, [&](const auto& a) { return fake(a); },
        [&](const SegmentPlan&, int idx) { done.push_back(idx); });
    // These two fill the width of 2, so the next make_room() has to wait for the oldest, "a".
    q.submit(plan_named("a"), 1);
    q.submit(plan_named("bad-b"), 2);
    EXPECT_TRUE(q.make_room());  // "a" ends and is reported
    q.submit(plan_named("bad-c"), 3);
    EXPECT_FALSE(q.make_room());  // "bad-b" failed
    EXPECT_FALSE(q.drain());      // "bad-c" ends too, unreported
    EXPECT_EQ(q.failure(), "encode of bad-b failed");
    EXPECT_EQ(done, (std::vector<int>{1}));
}

TEST(EncodeQueue, a_tool_that_cannot_start_reaches_the_caller) {
    EncodeQueue q(
        1,
        [](const auto&) -> media::CaptureResult { throw media::ToolStartError("cannot start x"); },
        [](const SegmentPlan&, int) {});
    q.submit(plan_named("a"), 1);
    // The runner's exception comes out of drain() on the calling thread instead of turning into a
    // failure() text.
    EXPECT_THROW(q.drain(), media::ToolStartError);
}
