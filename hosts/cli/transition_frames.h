// The last step of a job: every frame made and written in order, A's, the
// roll's (painted by the module, several at a time), then B's, with the
// sound mixed along.
#pragma once

#include <stddef.h>

#include <vector>

#include "frame_source.h"
#include "job_outputs.h"
#include "job_plan.h"
#include "module_host.h"
#include "picture.h"
#include "progress_bar.h"

// Writes the frames of `plan` to `job`'s lanes (not yet finished), moving
// `bar` along. Returns the roll's frames at `sheetIndices` as lane
// `sheetLane` has them, for the contact sheet. Throws Stopped on SIGINT or
// SIGTERM, UserError when an input or output fails. Only output frames
// [first, end) are made when the rest is copied (end -1: to the last); the
// sound is written to the end only when they reach it.
std::vector<Picture> WriteTransitionFrames(FrameSource& a, FrameSource& b, const JobPlan& plan, JobOutputs& job,
                                           const ModuleHost& module, const ModuleLook& look,
                                           const std::vector<int>& sheetIndices, size_t sheetLane, ProgressBar& bar,
                                           int first = 0, int end = -1);
