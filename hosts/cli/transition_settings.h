// What `rollfx render` is asked for besides its files: the roll's timing,
// frame, sound and look, checked before anything is opened.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ffmpeg_util.h"
#include "input_file.h"
#include "module_host.h"

// Whether video outside the roll may be copied as the clips store it
// (--copy): where the clips allow, always (an error naming why a clip
// cannot be), or never (every frame encoded).
enum class CopyMode { Auto, Always, Never };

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
    CopyMode copy = CopyMode::Auto;
    int jobs = 0;                   // threads of each stage (filters, roll, encoder); 0: one per core
    bool overwrite = false;
    bool quiet = false;
};

// The most --jobs takes: more threads than this only crowd the machine.
constexpr int kMostJobs = 128;

// Checks the settings that need no file: the roll lasts more than 0 s, the
// offset is 0 or more, the rate is above 0 and at most 1000 fps, --jobs is
// 0 to kMostJobs. Throws UsageError.
void CheckSettings(const TransitionSettings& settings);

// Seconds as messages about options give them: "1.5 s".
std::string OptionSeconds(double seconds);
