// The whole job of `rollfx render`: A, then the roll from A to B, then B,
// pictures and sound.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "frame_source.h"
#include "media_output.h"
#include "module_host.h"
#include "output_plan.h"

struct TransitionSettings {
    double duration = 1.0;          // seconds of the roll
    std::optional<double> offset;   // seconds into A where it starts; default: so that it ends with A
    std::optional<AVRational> fps;  // default: A's rate, else B's, else 25
    std::optional<std::pair<int, int>> size;  // default: A's size as shown
    std::optional<Region> region;   // default: the whole frame
    bool sound = true;              // false: no sound track (--no-audio)
    int soundTracks[2] = {-1, -1};  // A's and B's sound track (--audio-stream); -1: FFmpeg's best
    InputRules input;               // what the inputs may read besides themselves
    uint32_t background = 0;        // 0x00BBGGRR: what transparent pictures are shown over
    ModuleLook look;
    int jobs = 0;                   // threads of each stage (filters, roll, encoder); 0: one per core
    bool overwrite = false;
    bool quiet = false;
};

struct TransitionResult {
    int frames = 0;
    int transitionFrames = 0;
    int width = 0, height = 0;
    AVRational frameRate{25, 1};
    bool sound = false;
    std::vector<std::string> files;
};

// The most --jobs takes: more threads than this only crowd the machine.
constexpr int kMostJobs = 128;

// Checks the settings that need no file: the roll lasts more than 0 s, the
// offset is 0 or more, the rate is above 0 and at most 1000 fps, --jobs is
// 0 to kMostJobs. Throws UsageError.
void CheckSettings(const TransitionSettings& settings);

// Frames in a transition of `seconds` at `fps`: rounded, at least 2.
int TransitionFrameCount(double seconds, double fps);

// Renders the job into every one of `outputs` (and the contact sheet, if
// `sheet` is not empty; see PlanSheet). Throws UserError for bad settings or
// files, and Stopped on SIGINT or SIGTERM; then nothing is left behind.
TransitionResult RenderTransition(FrameSource& a, FrameSource& b, const TransitionSettings& settings,
                                  const ModuleHost& module, const std::vector<PlannedOutput>& outputs,
                                  const std::string& sheet);
