#include "stop_signals.h"

#include <signal.h>
#include <string.h>

#include <string>

#include "job_hooks.h"

namespace {

volatile sig_atomic_t gSignal = 0;

void OnSignal(int signal) { gSignal = signal; }

}  // namespace

Stopped::Stopped(int s) : std::runtime_error(std::string("stopped by ") + (s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : "a signal") + "; nothing was written"), signal(s) {}

void CatchStopSignals() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    // Every signal, the first or a later one, only marks the stop: the
    // work unwinds at its next check and removes its temporary files (a
    // second signal, from `timeout` or an impatient Ctrl-C, must not cut
    // that short). A write or a FIFO's open that the signal interrupts
    // returns, and the stop goes on from there.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away is a write error (EPIPE), reported and
    // cleaned up as any other, not the end of the process.
    signal(SIGPIPE, SIG_IGN);
    // So is a file past the process's size limit (EFBIG), as a full disk is.
    signal(SIGXFSZ, SIG_IGN);
}

int StopSignal() { return gSignal; }

void ThrowIfStopped() {
    if (gSignal) throw Stopped(gSignal);
    // A caller's cancel is its user's interrupt (Ctrl-C in Python).
    const JobHooks* hooks = CurrentJobHooks();
    if (hooks && hooks->cancel && hooks->cancel->load(std::memory_order_relaxed)) throw Stopped(SIGINT);
}
