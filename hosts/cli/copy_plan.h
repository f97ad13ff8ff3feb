// Which of a job's video is copied as it is stored and which is encoded:
// a clip whose video is already what the output is (codec, size, rate,
// pixel format, colour tags) keeps its compressed frames outside the roll,
// and only the frames from its last keyframe before the roll to the first
// keyframe after it are decoded, rolled and encoded. `-v info` says, per
// clip, what is copied, and why not.
#pragma once

#include <memory>
#include <string>

#include "clip_index.h"
#include "frame_source.h"
#include "job_outputs.h"
#include "job_plan.h"
#include "progress_bar.h"
#include "stream_splice.h"
#include "transition_settings.h"

struct CopyPlan {
    std::unique_ptr<ClipIndex> a, b;  // the copied clips' indices (null: not copied)
    int aEnd = 0;   // output frames [0, aEnd) are A's packets
    int bCut = 0;   // B's frame (and decode position) its copy starts at
    int bFrom = 0;  // output frames [bFrom, total) are B's packets from bCut
    std::shared_ptr<StreamSplice> splice;  // null: everything encoded, as ever
    bool active() const { return splice != nullptr; }
};

// Decides, for the job `plan` of `a` and `b`, what is copied. Throws
// UserError naming the clip and the reason when `s.copy` is Always and a
// clip cannot be copied.
CopyPlan PlanCopy(const FrameSource& a, const FrameSource& b, const TransitionSettings& s, const JobPlan& plan);

// Writes A's copied frames (before the encoded ones) and B's (after them,
// once the encoder is flushed) into the job's one output, the sound along.
void WriteCopiedStart(const CopyPlan& copy, const TransitionSettings& s, const JobPlan& plan, JobOutputs& job,
                      ProgressBar& bar);
void WriteCopiedEnd(const CopyPlan& copy, const TransitionSettings& s, const JobPlan& plan, JobOutputs& job,
                    ProgressBar& bar);
