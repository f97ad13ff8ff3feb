// Runs a function on a thread of its own with a small stack, and measures
// how deep into that stack the function went: the stack is filled with a
// pattern before the function runs, and the lowest byte that no longer holds
// it marks the deepest point reached.
#pragma once

#include <stddef.h>

struct StackRun {
    bool ran;          // the thread was made and joined
    size_t available;  // bytes between the function's first frame and the end of the stack
    size_t deepest;    // bytes of stack the function used, at most (available)
};

// POSIX: the thread's stack is `stackBytes` (or the system's least thread
// stack, where that is more) of a mapping with one page of no access below it, so going past its end is a crash, not a quiet write
// into other memory. Windows: a thread whose stack reservation is
// `stackBytes` (the system rounds it up to 64 KiB); the pattern covers all
// but 4 KiB of `stackBytes`, at most 32 KiB, below the function's first frame.
StackRun RunOnSmallStack(void (*fn)(void*), void* arg, size_t stackBytes);
