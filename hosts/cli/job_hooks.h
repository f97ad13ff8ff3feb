// What a caller of rollfx's job hears of it and how it stops it, beside the
// progress bar and the stop signals: the Python module's progress callback
// and its cancel flag. Hooks belong to the thread that runs the job.
#pragma once

#include <atomic>
#include <functional>

struct JobHooks {
    // Frames done of the total, as the progress bar is told them.
    std::function<void(int done, int total)> progress;
    // Set by the caller to stop the job: it stops at the next frame and
    // unwinds as on SIGINT, removing what it had begun to write.
    const std::atomic<bool>* cancel = nullptr;
};

// The hooks of the job this thread runs, or nullptr.
const JobHooks* CurrentJobHooks();

// Makes `hooks` this thread's for its lifetime.
class ScopedJobHooks {
public:
    explicit ScopedJobHooks(const JobHooks& hooks);
    ~ScopedJobHooks();
    ScopedJobHooks(const ScopedJobHooks&) = delete;
    ScopedJobHooks& operator=(const ScopedJobHooks&) = delete;

private:
    const JobHooks* previous_;
};
