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
// output fails. Only output frames [first, end) are made when the rest is
// copied (end -1: to the last; a roll is made only when it lies inside
// them), input `firstIndex`'s from `firstInput` when given (its frames
// decoded from a keyframe on); the sound is written to the end only when
// they reach it.
std::vector<Picture> WriteTransitionFrames(JobInputs& inputs, const JobPlan& plan, JobOutputs& job,
                                           const ModuleHost& module, const TransitionSettings& s,
                                           const std::vector<int>& sheetIndices, size_t sheetLane, ProgressBar& bar,
                                           int first = 0, int end = -1, FrameSource* firstInput = nullptr,
                                           size_t firstIndex = 0);
