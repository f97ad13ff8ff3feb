// The first step of a job: everything worked out and checked before any
// file is written: the timeline, the frame, the region, and each output's
// frame format.
#pragma once

#include <string>
#include <vector>

#include "frame_fitter.h"
#include "input_facts.h"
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
    size_t frameInput = 0;            // the input whose frame the output takes (see PlanJob)
    int threads = 1;                  // of each stage: --jobs, or one per core
    int fitWidth = 0, fitHeight = 0;  // the frame the inputs are fitted into
    Region region;                    // the roll's, in that frame
    std::vector<PlannedFrames> outputs;
};

// The frame pictures alone are fitted into, unless --size says otherwise.
constexpr int kPictureFrameWidth = 1920, kPictureFrameHeight = 1080;

// Plans the job of `s` over `inputs` for `outputs` (and the contact sheet
// `sheet`, if not empty). The frame is --size, else the leading input's as
// shown (see LeadingInput), else (pictures alone) the first picture's
// shape, made smaller to fit in kPictureFrameWidth x kPictureFrameHeight.
// Throws UsageError or UserError for what does not fit: an output naming an
// input or already there (without --overwrite), a frame too large for an
// output, a region outside the frame, a roll the clips cannot hold.
JobPlan PlanJob(const std::vector<InputFacts>& inputs, const TransitionSettings& s,
                const std::vector<PlannedOutput>& outputs, const std::string& sheet);
