// The whole job of `rollfx render`: each input in turn, a roll from each
// to the next, pictures and sound.
#pragma once

#include <string>
#include <vector>

#include "errors.h"
#include "frame_source.h"
#include "module_host.h"
#include "output_plan.h"
#include "transition_settings.h"

struct TransitionResult {
    int frames = 0;
    int transitionFrames = 0;  // the first roll's
    int width = 0, height = 0;
    AVRational frameRate{25, 1};
    bool sound = false;
    std::vector<std::string> files;
};

// Renders the job of `inputs` (two or more files, pictures and clips, in
// the order they show) into every one of `outputs` (and the contact sheet
// of the first roll, if `sheet` is not empty; see PlanSheet). Every input
// is probed before any output is opened. Throws UserError for bad settings
// or files, and Stopped on SIGINT or SIGTERM; then nothing is left behind.
TransitionResult RenderJoin(const std::vector<std::string>& inputs, const TransitionSettings& settings,
                            const ModuleHost& module, const std::vector<PlannedOutput>& outputs,
                            const std::string& sheet);

// The same job from two sources the caller made (the demo's pictures).
TransitionResult RenderTransition(FrameSource& a, FrameSource& b, const TransitionSettings& settings,
                                  const ModuleHost& module, const std::vector<PlannedOutput>& outputs,
                                  const std::string& sheet);
