#include "stop_signals.h"

#include <signal.h>
#include <string.h>

#include <string>

#include "job_hooks.h"

namespace {

volatile sig_atomic_t gSignal = 0;

void OnSignal(int signal) { gSignal = signal; }

// "SIGHUP", "SIGRTMIN+3".
std::string SignalName(int s) {
    if (s >= SIGRTMIN && s <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(s - SIGRTMIN);
    const char* abbreviation = sigabbrev_np(s);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(s);
}

}  // namespace

Stopped::Stopped(int s) : std::runtime_error("stopped by " + SignalName(s) + "; nothing was written"), signal(s) {}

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
    // Every signal whose default ends the process: each stops the job the
    // same way. One ignored when rollfx starts (nohup's SIGHUP, a shell's
    // SIGINT for a job in the background) stays ignored.
    const int stops[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,  SIGVTALRM,
                         SIGPROF, SIGIO,     SIGPWR,  SIGXCPU, SIGSTKFLT};
    auto take = [&](int s) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
        sigaction(s, &action, nullptr);
    };
    for (int s : stops) take(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) take(s);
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
