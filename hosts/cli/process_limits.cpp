/*
 * Words the process's soft limits and thread count as clauses to append to a failure message,
 * leaving out whatever cannot be read or is unlimited, so a text may come back empty.
 */
#include "process_limits.h"

#include <stdio.h>
#include <sys/resource.h>

#include <system_error>
#include <thread>

namespace {

// The threads this process runs now, or -1.
long ThreadsRunning() {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long threads = -1;
    while (fgets(line, sizeof line, status))
        if (sscanf(line, "Threads: %ld", &threads) == 1) break;
    fclose(status);
    return threads;
}

}  // namespace

std::string ThreadLimitText() {
    std::string text;
    const long threads = ThreadsRunning();
    if (threads > 0) text += "; it runs " + std::to_string(threads) + " threads";
    struct rlimit r;
    if (getrlimit(RLIMIT_NPROC, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        text += std::string(threads > 0 ? "," : ";") + " and this user may run at most " + std::to_string(r.rlim_cur) +
                " processes and threads at once (ulimit -u)";
    // Each thread's stack counts against the memory limit.
    return text + MemoryLimitText();
}

std::string MemoryLimitText() {
    struct rlimit r;
    // Address space is tried first, so when both limits are set only the -v one is named.
    for (const auto& [resource, option] : {std::make_pair(RLIMIT_AS, "-v"), std::make_pair(RLIMIT_DATA, "-d")}) {
        if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
        // Bytes shift down to whole MB, rounding down: 1500000000 gives 1430.
        return "; this process may use at most " + std::to_string(r.rlim_cur >> 20) + " MB of memory (ulimit " +
               option + ")";
    }
    return "";
}

bool CanStartThread() {
    try {
        // The constructor throws system_error when no thread can be had; the join is needed
        // because destroying a joinable thread ends the program.
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
