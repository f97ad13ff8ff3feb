// The limits a process runs under (ulimit), named in the messages of the
// failures they cause: threads that cannot be started, memory that cannot
// be had.
#pragma once

#include <string>

// "; it runs N threads, and this user may run at most M processes and
// threads at once (ulimit -u)", and the memory limit (a thread's stack
// counts against it): what is known of both.
std::string ThreadLimitText();

// "; this process may use at most N MB of memory (ulimit -v)", or "".
std::string MemoryLimitText();

// Whether one more thread can be started now (one is started and joined).
bool CanStartThread();
