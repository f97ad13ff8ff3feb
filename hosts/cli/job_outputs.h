// The second step of a job: the planned outputs opened, grouped into lanes
// of one frame format each, and the inputs' sound opened and mixed for
// those that take it.
#pragma once

#include <memory>
#include <vector>

#include "frame_source.h"
#include "job_plan.h"
#include "media_output.h"
#include "output_lane.h"
#include "sound_mix.h"

struct JobOutputs {
    std::vector<std::unique_ptr<MediaOutput>> writers;  // one for each planned output, in order
    std::vector<MediaOutput*> soundWriters;             // those of them with sound
    std::vector<std::unique_ptr<OutputLane>> lanes;     // one for each frame format
    std::unique_ptr<SoundMix> mix;                      // null: no output has sound
};

// Opens every output of `plan` (`outputs` as given: whether any takes
// sound). Throws UserError when an output or an input's sound cannot be
// opened; what is open then is closed and removed.
JobOutputs OpenOutputs(const FrameSource& a, const FrameSource& b, const TransitionSettings& s, const JobPlan& plan,
                       const std::vector<PlannedOutput>& outputs);
