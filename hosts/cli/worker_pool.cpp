/*
 * Spreads numbered items over waiting threads and the calling one. Run publishes a job under
 * mutex_ and raises job_; threads in Serve notice the new number and join the caller in Drain,
 * claiming items through next_. One set of fields describes the job, so calls of Run must not
 * overlap or nest.
 */
#include "worker_pool.h"

#include "process_limits.h"

#include <system_error>

WorkerPool::WorkerPool(int threads) {
    try {
        // Counts from 1 because Run's caller works too: 4 starts three threads, 1 starts none.
        for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Serve(); });
    } catch (const std::system_error& e) {
        // The threads that did start are stopped and joined before the
        // error goes on: none is left waiting on a pool that is gone.
        Stop();
        throw ThreadStartError(e.code());
    }
}

WorkerPool::~WorkerPool() { Stop(); }

ThreadStartError::ThreadStartError(std::error_code code)
    : std::runtime_error("cannot start a thread (" + code.message() + "): the machine or this process is at its limit" +
                         ThreadLimitText() + "; try fewer --jobs") {}

void WorkerPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
    workers_.clear();
}

void WorkerPool::Drain() {
    for (;;) {
        int item;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= count_) return;
            item = next_++;
            // Claimed under the same lock as the item, so Run cannot return and drop work_ while
            // the item is running.
            ++busy_;
        }
        std::exception_ptr error;
        try {
            (*work_)(item);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Keeps the first error only; the remaining items still run.
        if (error && !error_) error_ = error;
        if (--busy_ == 0 && next_ >= count_) done_.notify_all();
    }
}

void WorkerPool::Serve() {
    long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing job numbers means a notification sent while this thread was still draining
            // is not lost.
            wake_.wait(lock, [&] { return quit_ || job_ != seen; });
            if (quit_) return;
            seen = job_;
        }
        Drain();
    }
}

void WorkerPool::Run(int count, const std::function<void(int)>& work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        count_ = count;
        next_ = 0;
        error_ = nullptr;
        ++job_;
    }
    if (count > 1) wake_.notify_all();
    Drain();
    std::unique_lock<std::mutex> lock(mutex_);
    // A thread waking after this finds no items left and never touches work_.
    done_.wait(lock, [&] { return busy_ == 0 && next_ >= count_; });
    work_ = nullptr;
    if (error_) {
        std::exception_ptr error = error_;
        error_ = nullptr;
        std::rethrow_exception(error);
    }
}
