/*
 * A bounded job queue served by a fixed pool of threads that the constructor starts, each looping
 * in Work. TrySubmit admits jobs under the mutex, against limits on both job count and pixels.
 * Work takes jobs in arrival order and runs them outside the lock. Close stops admission, takes
 * the backlog out, wakes and joins every thread, and cancels the jobs that were taken out.
 */
#include "server/render_queue.h"

#include <utility>

namespace pollvane::server {

RenderQueue::RenderQueue(const Limits& limits) : limits_(limits) {
    threads_.reserve(limits_.threads);
    // With threads set to 0, admitted jobs never run; Close cancels them.
    for (unsigned i = 0; i < limits_.threads; ++i) threads_.emplace_back([this] { Work(); });
}

RenderQueue::~RenderQueue() { Close(); }

bool RenderQueue::TrySubmit(Job job, const std::function<void()>& admitted) {
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return false;
        // With 4 threads and the default limits, up to 128 jobs and 64,000,000 pixels may wait.
        const bool roomForCount = waiting_.size() < limits_.waitingJobsPerThread * limits_.threads;
        const bool roomForPixels = waitingPixels_ + job.pixels <= limits_.waitingPixelsPerThread * limits_.threads;
        if (!waiting_.empty() && !(roomForCount && roomForPixels)) {
            ++rejected_;
            return false;
        }
        waitingPixels_ += job.pixels;
        waiting_.push_back(std::move(job));
        // Under the lock: no render thread can take the job before its caller is ready for it.
        admitted();
    }
    // Notified after the lock is released, so the woken thread does not block on it.
    wake_.notify_one();
    return true;
}

RenderQueue::Statistics RenderQueue::Read() {
    const std::lock_guard lock(mutex_);
    return {waiting_.size(), limits_.waitingJobsPerThread * limits_.threads, rejected_};
}

void RenderQueue::Close() {
    std::deque<Job> cancelled;
    {
        const std::lock_guard lock(mutex_);
        // A second call, such as the destructor's after an explicit Close, returns here.
        if (closed_ && threads_.empty()) return;
        closed_ = true;
        cancelled.swap(waiting_);
        waitingPixels_ = 0;
    }
    wake_.notify_all();
    // Cancelled outside the lock, on the closing thread.
    for (auto& job : cancelled) job.cancel();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

void RenderQueue::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closed_ || !waiting_.empty(); });
            // Close empties the backlog before waking the threads, so a closed queue makes every
            // thread return here instead of running jobs that were left waiting.
            if (waiting_.empty()) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
            // Pixels are released when a job is taken, so running work no longer counts against
            // the backlog.
            waitingPixels_ -= job.pixels;
        }
        job.run();
    }
}

}  // namespace pollvane::server
