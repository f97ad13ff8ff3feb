// A fixed set of threads that share out the items of one job at a time:
// the roll's frames of a batch, each taken to RGB, rolled and taken back.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // `threads` threads in all, the caller of Run counted among them.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls work(i) for every i in [0, count), spread over the threads, and
    // returns when all are done; the first exception thrown is rethrown here.
    void Run(int count, const std::function<void(int)>& work);

private:
    void Serve();
    void Drain();  // takes items until none are left; with mutex_ unlocked

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* work_ = nullptr;
    int count_ = 0, next_ = 0, busy_ = 0;
    long job_ = 0;
    bool quit_ = false;
    std::exception_ptr error_;
};
