// A one-line progress bar on standard error: frames done, frames per second
// and time left. Silent when standard error is not a terminal. Every
// update also goes to the job's progress hook (JobHooks), if it has one.
#pragma once

#include <chrono>

class ProgressBar {
public:
    ProgressBar(int total, bool enabled);
    void Update(int done);
    void Finish();

private:
    int total_;
    int shown_ = -1;  // frames done when the bar was last drawn
    bool enabled_;
    std::chrono::steady_clock::time_point start_, last_;
};
