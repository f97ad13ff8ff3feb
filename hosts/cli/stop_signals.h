// SIGINT, SIGTERM and every other signal that would end the process (SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM, ...) stop a render cleanly: the work stops at
// the next frame and unwinds, which removes every temporary file, and rollfx
// exits with 128 + the signal's number (130, 143).
#pragma once

#include <stdexcept>

struct Stopped : std::runtime_error {
    explicit Stopped(int signal);
    int signal;
};

// Installs the handlers. Later signals change nothing: the stop already
// under way goes on and cleans up.
void CatchStopSignals();

// The signal that asked for the stop, or 0.
int StopSignal();

// Throws Stopped when a signal has arrived, or the job's caller has
// cancelled it (JobHooks).
void ThrowIfStopped();
