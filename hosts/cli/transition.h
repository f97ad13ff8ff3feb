// The whole job of `rollfx render`: A, then the roll from A to B, then B,
// pictures and sound.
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
    int transitionFrames = 0;
    int width = 0, height = 0;
    AVRational frameRate{25, 1};
    bool sound = false;
    std::vector<std::string> files;
};

// Renders the job into every one of `outputs` (and the contact sheet, if
// `sheet` is not empty; see PlanSheet). Throws UserError for bad settings or
// files, and Stopped on SIGINT or SIGTERM; then nothing is left behind.
TransitionResult RenderTransition(FrameSource& a, FrameSource& b, const TransitionSettings& settings,
                                  const ModuleHost& module, const std::vector<PlannedOutput>& outputs,
                                  const std::string& sheet);
