#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pollvane::server {

// A fixed set of render threads and the bounded backlog in front of them. Work is admitted only
// while the backlog has room, so a burst is answered "busy" at once instead of piling up: no
// request waits longer than the backlog takes to drain.
class RenderQueue {
public:
    struct Job {
        std::function<void()> run;     // on a render thread
        std::function<void()> cancel;  // instead of run, when the queue closes first
        std::int64_t pixels = 0;       // the work it stands for
    };
    struct Limits {
        unsigned threads = 1;
        std::size_t waitingJobsPerThread = 32;
        std::int64_t waitingPixelsPerThread = 16'000'000;
    };

    explicit RenderQueue(const Limits& limits);
    ~RenderQueue();  // Close()
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Queues `job` when the backlog has room for it (one job always has room in an empty
    // backlog, whatever its size): then calls `admitted` before any thread can start the job,
    // and returns true. Returns false, and does nothing, when the backlog is full or closed.
    bool TrySubmit(Job job, const std::function<void()>& admitted);

    // The backlog now, and the jobs turned away for want of room (not those refused after Close).
    struct Statistics {
        std::size_t waiting = 0;
        std::size_t capacity = 0;  // the most jobs that may wait
        std::uint64_t rejected = 0;
    };
    Statistics Read();

    // Cancels every job still waiting, lets the running ones finish and joins the threads.
    void Close();

private:
    void Work();

    const Limits limits_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> waiting_;
    std::int64_t waitingPixels_ = 0;
    bool closed_ = false;
    std::uint64_t rejected_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace pollvane::server
