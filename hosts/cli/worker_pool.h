// A fixed set of threads that share out the items of one job at a time:
// the roll's frames of a batch, each taken to RGB, rolled and taken back.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

// A thread could not be started (a process limit, a machine out of them).
struct ThreadStartError : std::runtime_error {
    explicit ThreadStartError(std::error_code code);
};

class WorkerPool {
public:
    // `threads` threads in all, the caller of Run counted among them.
    // Throws ThreadStartError, with no thread left running, when one cannot
    // be started.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Calls work(i) for every i in [0, count), spread over the threads, and
    // returns when all are done; the first exception thrown is rethrown here.
    void Run(int count, const std::function<void(int)>& work);

private:
    void Serve();
    void Stop();   // ends and joins every thread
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
