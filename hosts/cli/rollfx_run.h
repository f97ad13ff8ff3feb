// rollfx's command line as a function. main() runs it on argv; the Python
// module runs it on the arguments it makes of rollfx.render's, so both have
// every option and check, and the same job.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "job_hooks.h"

struct RunHooks {
    // The job's progress and its cancel flag.
    JobHooks job;
    // Each error message, as rollfx writes it on standard error ("rollfx:
    // ...", ending in a newline).
    std::function<void(const std::string&)> error = [](const std::string& text) { fputs(text.c_str(), stderr); };
};

// Runs rollfx with `args` (args[0] the program's name) and returns its exit
// status: 0 done, 1 the job failed, 2 a usage error, 128 + the signal when
// stopped (a cancel through the hooks counts as SIGINT).
int RunRollfx(const std::vector<std::string>& args, const RunHooks& hooks);

// A long option of `rollfx render`, without its dashes, and whether it
// takes a value (otherwise it is a flag).
struct CommandOption {
    std::string name;
    bool takesValue;
};

// Every long option of `rollfx render`, as RunRollfx reads them.
std::vector<CommandOption> RenderOptions();
