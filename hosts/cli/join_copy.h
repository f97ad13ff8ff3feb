// Copied video in a join of more than two inputs: every clip already in the
// output's form keeps its compressed frames between its rolls, from its
// first clean keyframe after the roll in to its last one before the roll
// out; the stretches around each roll (and every clip that differs, whole)
// are encoded, the encoder opened again for each so that each starts on an
// IDR. Every part's parameter sets keep ids of their own (see
// StreamSplice). `-v info` says, per clip, what is copied, and why not.
#pragma once

#include <memory>
#include <vector>

#include "clip_index.h"
#include "input_facts.h"
#include "job_inputs.h"
#include "job_outputs.h"
#include "job_plan.h"
#include "module_host.h"
#include "picture.h"
#include "progress_bar.h"
#include "stream_splice.h"
#include "transition_settings.h"

// One clip's copied packets: decode positions [from, to) of `clip`, input
// `input` of the job, each showing output frame `offset` + its frame.
struct CopiedSpan {
    size_t input = 0;
    std::unique_ptr<ClipIndex> clip;
    int from = 0, to = 0;
    int offset = 0;
    int outFirst() const { return offset + from; }
    int outEnd() const { return offset + to; }
};

struct JoinCopyPlan {
    std::vector<CopiedSpan> spans;         // in output order
    std::shared_ptr<StreamSplice> splice;  // null: everything encoded, as ever
    bool active() const { return splice != nullptr; }
};

// Decides what of the join `plan` of `inputs` (more than two) is copied.
// Throws UserError naming the clip and the reason when `s.copy` is Always
// and a clip cannot be copied.
JoinCopyPlan PlanJoinCopy(const std::vector<InputFacts>& inputs, const TransitionSettings& s, const JobPlan& plan);

// Writes the job's one output: the copied spans as they are, the frames
// between them made and encoded (see WriteTransitionFrames), the sound
// along. Returns the contact sheet's frames.
std::vector<Picture> WriteJoinCopy(const JoinCopyPlan& copy, JobInputs& inputs, const JobPlan& plan, JobOutputs& job,
                                   const ModuleHost& module, const TransitionSettings& s,
                                   const std::vector<int>& sheetIndices, size_t sheetLane, ProgressBar& bar);
