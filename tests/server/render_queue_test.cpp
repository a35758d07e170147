/*
 * Tests RenderQueue, which runs render jobs on a set number of threads behind a backlog limited
 * both in job count and in pixels; its three settings are threads, backlog length and pixel
 * budget, as the figures in the tests show. TrySubmit takes a job and an admission callback and
 * returns false when it refuses. Read reports waiting jobs, capacity and rejections. Close cancels
 * waiting jobs and waits for running ones. Gate holds jobs on their threads, so the backlog's
 * contents are known at each step.
 */
#include "server/render_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pollvane::server {
namespace {

// A job that holds its render thread until released, as a long render does.
class Gate {
public:
    // The notify before waiting is needed because WaitUntilHeld sleeps on the same condition and
    // must learn that another job is held.
    void Wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Returns once at least jobs render threads are blocked in Wait, so those jobs have left the
    // backlog.
    void WaitUntilHeld(int jobs) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= jobs; });
    }
    void Open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

struct Counts {
    // Atomic because jobs and callbacks run on render threads while the test thread reads the
    // counts.
    std::atomic<int> ran{0}, cancelled{0}, admitted{0};
};

// A Job is a run function, a cancel function and a pixel count; both lambdas capture gate and
// counts by reference, so these must outlive the job.
RenderQueue::Job HeldJob(Gate& gate, Counts& counts, std::int64_t pixels) {
    return {[&] {
                gate.Wait();
                ++counts.ran;
            },
            [&] { ++counts.cancelled; }, pixels};
}

TEST(RenderQueue, AdmitsUpToItsBacklogAndRefusesBeyond) {
    Gate gate;
    Counts counts;
    // One thread and three waiting places: four small jobs fit, one running and three waiting.
    RenderQueue queue({1, 3, 1000});
    const auto submit = [&](std::int64_t pixels) {
        return queue.TrySubmit(HeldJob(gate, counts, pixels), [&] { ++counts.admitted; });
    };
    ASSERT_TRUE(submit(10));
    gate.WaitUntilHeld(1);  // the thread holds the first; the backlog is empty again
    EXPECT_TRUE(submit(10));
    EXPECT_TRUE(submit(10));
    EXPECT_TRUE(submit(10));
    EXPECT_FALSE(submit(10)) << "three jobs wait already";
    // The admission callback ran for each accepted job and not for the refused fifth.
    EXPECT_EQ(counts.admitted, 4);
    const RenderQueue::Statistics full = queue.Read();
    EXPECT_EQ(full.waiting, 3u);
    EXPECT_EQ(full.capacity, 3u);
    EXPECT_EQ(full.rejected, 1u);
    gate.Open();
    while (counts.ran < 4) std::this_thread::yield();
    EXPECT_TRUE(submit(10)) << "the backlog has drained";
}

TEST(RenderQueue, CountsPixelsButAlwaysTakesOneJobIntoAnEmptyBacklog) {
    Gate gate;
    Counts counts;
    // Room for ten jobs but only 1000 pixels: the 5000-pixel job is taken because nothing else
    // waits, and after it no budget is left for even one pixel.
    RenderQueue queue({1, 10, 1000});
    ASSERT_TRUE(queue.TrySubmit(HeldJob(gate, counts, 1), [] {}));
    gate.WaitUntilHeld(1);
    EXPECT_TRUE(queue.TrySubmit(HeldJob(gate, counts, 5000), [] {})) << "larger than the budget, but alone";
    EXPECT_FALSE(queue.TrySubmit(HeldJob(gate, counts, 1), [] {})) << "the budget is spent";
    gate.Open();
}

TEST(RenderQueue, CloseCancelsWhatWaitsAndFinishesWhatRuns) {
    Gate gate;
    Counts counts;
    // Two threads hold two jobs, which leaves four in the backlog when Close begins.
    RenderQueue queue({2, 8, 1000});
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(queue.TrySubmit(HeldJob(gate, counts, 1), [] {}));
    gate.WaitUntilHeld(2);
    std::thread opener([&] {
        // Close cancels the four waiting jobs before it joins the two running ones.
        while (counts.cancelled < 4) std::this_thread::yield();
        gate.Open();
    });
    // Close blocks until the running jobs finish, so the opener thread has to release them from
    // outside.
    queue.Close();
    opener.join();
    EXPECT_EQ(counts.ran, 2);
    EXPECT_EQ(counts.cancelled, 4);
    EXPECT_FALSE(queue.TrySubmit(HeldJob(gate, counts, 1), [] {})) << "closed";
    EXPECT_EQ(queue.Read().rejected, 0u) << "a closed queue refuses, but turns nobody away for want of room";
    EXPECT_EQ(queue.Read().waiting, 0u);
}

}  // namespace
}  // namespace pollvane::server
