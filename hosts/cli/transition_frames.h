// The last step of a job: every frame made and written in order, segment
// by segment of the timeline: an input's alone, a roll's (painted by the
// module, several at a time), with the sound mixed along. Inputs are
// opened as the output reaches them and closed once it is past them.
#pragma once

#include <stddef.h>

#include <vector>

#include "job_inputs.h"
#include "job_outputs.h"
#include "job_plan.h"
#include "module_host.h"
#include "picture.h"
#include "progress_bar.h"

// Writes the frames of `plan` to `job`'s lanes (not yet finished), moving
// `bar` along, each roll in its look of `s`. Returns the first roll's
// frames at `sheetIndices` as lane `sheetLane` has them, for the contact
// sheet. Throws Stopped on SIGINT or SIGTERM, UserError when an input or
// output fails.
std::vector<Picture> WriteTransitionFrames(JobInputs& inputs, const JobPlan& plan, JobOutputs& job,
                                           const ModuleHost& module, const TransitionSettings& s,
                                           const std::vector<int>& sheetIndices, size_t sheetLane, ProgressBar& bar);
