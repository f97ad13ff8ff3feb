// The second step of a job: the planned outputs opened, grouped into lanes
// of one frame format each, and the inputs' sound opened and mixed for
// those that take it.
#pragma once

#include <memory>
#include <vector>

#include "job_inputs.h"
#include "job_plan.h"
#include "join_sound.h"
#include "media_output.h"
#include "output_lane.h"

struct JobOutputs {
    std::vector<std::unique_ptr<MediaOutput>> writers;  // one for each planned output, in order
    std::vector<MediaOutput*> soundWriters;             // those of them with sound
    std::vector<std::unique_ptr<OutputLane>> lanes;     // one for each frame format
    std::unique_ptr<JoinSound> mix;                     // null: no output has sound
};

// Whether the job writes sound: an output takes it and --no-audio is not
// given.
bool WantsSound(const TransitionSettings& s, const std::vector<PlannedOutput>& outputs);

// Opens every output of `plan` (`outputs` as given: whether any takes
// sound), with the lanes' inputs unbound, and the sound of `inputs` mixed
// for those that take it. Throws UserError when an output or the sound
// cannot be opened; what is open then is closed and removed.
JobOutputs OpenOutputs(JobInputs& inputs, const TransitionSettings& s, const JobPlan& plan,
                       const std::vector<PlannedOutput>& outputs);
