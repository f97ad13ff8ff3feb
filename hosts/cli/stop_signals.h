// SIGINT and SIGTERM stop a render cleanly: the work stops at the next
// frame and unwinds, which removes every temporary file, and rollfx exits
// with 128 + the signal's number (130, 143).
#pragma once

#include <stdexcept>

struct Stopped : std::runtime_error {
    explicit Stopped(int signal);
    int signal;
};

// Installs the handlers. A second signal of the same kind ends the program
// at once.
void CatchStopSignals();

// Throws Stopped when a signal has arrived.
void ThrowIfStopped();
