/*
 * Redraws one line of standard error in place, at most about ten times a second, while the job's
 * hook hears each count unthrottled, even with the bar disabled.
 */
#include "progress_bar.h"

#include <stdio.h>
#include <unistd.h>

#include "job_hooks.h"

// Setting last_ a second back lets the first Update draw at once.
ProgressBar::ProgressBar(int total, bool enabled)
    : total_(total), enabled_(enabled && isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()),
      last_(start_ - std::chrono::seconds(1)) {}

void ProgressBar::Update(int done) {
    if (const JobHooks* hooks = CurrentJobHooks(); hooks && hooks->progress) hooks->progress(done, total_);
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The final count skips the 100 ms wait, so the bar can end full.
    if (done == shown_ || (done < total_ && now - last_ < std::chrono::milliseconds(100))) return;
    last_ = now;
    shown_ = done;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? done / seconds : 0;
    // 50 of 200 frames after 10 s is 5 fps, leaving 30 s.
    const int left = fps > 0 ? static_cast<int>((total_ - done) / fps + 0.5) : 0;
    const int width = 30, filled = total_ > 0 ? done * width / total_ : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    fprintf(stderr, "\r[%s] %d/%d frames  %.1f fps  %d:%02d left ", bar, done, total_, fps, left / 60, left % 60);
    fflush(stderr);
}

void ProgressBar::Finish() {
    if (!enabled_) {
        if (const JobHooks* hooks = CurrentJobHooks(); hooks && hooks->progress) hooks->progress(total_, total_);
        return;
    }
    Update(total_);
    fputc('\n', stderr);
}
