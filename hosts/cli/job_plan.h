// The first step of a job: everything worked out and checked before any
// file is written: the timeline, the frame, the region, and each output's
// frame format.
#pragma once

#include <string>
#include <vector>

#include "frame_fitter.h"
#include "frame_source.h"
#include "module_host.h"
#include "output_plan.h"
#include "timeline.h"
#include "transition_settings.h"

// An output as it will be written: its plan (for the inputs' colour) and
// the frames it takes.
struct PlannedFrames {
    PlannedOutput output;
    FrameFormat format;
};

struct JobPlan {
    Timeline timeline;
    int threads = 1;                  // of each stage: --jobs, or one per core
    int fitWidth = 0, fitHeight = 0;  // the frame the inputs are fitted into
    Region region;                    // the roll's, in that frame
    std::vector<PlannedFrames> outputs;
};

// Plans the job of `s` for `outputs` (and the contact sheet `sheet`, if not
// empty). Throws UsageError or UserError for what does not fit: an output
// naming an input or already there (without --overwrite), a frame too large
// for an output, a region outside the frame, a roll the clips cannot hold.
JobPlan PlanJob(const FrameSource& a, const FrameSource& b, const TransitionSettings& s,
                const std::vector<PlannedOutput>& outputs, const std::string& sheet);
