// What `rollfx render` is asked for besides its files: the roll's timing,
// frame, sound and look, checked before anything is opened.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ffmpeg_util.h"
#include "input_file.h"
#include "module_host.h"

// Whether video outside the roll may be copied as the clips store it
// (--copy): where the clips allow, always (an error naming why a clip
// cannot be), or never (every frame encoded).
enum class CopyMode { Auto, Always, Never };

// One roll's look and length.
struct RollSettings {
    ModuleLook look;
    double duration = 1.0;  // seconds
};

// How --audio's track meets the inputs' own sound.
enum class MusicMix {
    Over,     // laid over it: both heard
    Replace,  // in its place: the inputs' sound is left out
};

struct TransitionSettings {
    double duration = 1.0;          // seconds of the roll
    std::optional<double> offset;   // seconds into A where it starts; default: so that it ends with A
    std::optional<AVRational> fps;  // default: the first clip's rate, else 25
    std::optional<std::pair<int, int>> size;  // default: see PlanJob
    std::optional<Region> region;   // default: the whole frame
    bool sound = true;              // false: no sound track (--no-audio)
    // Each input's sound track in turn (--audio-stream), counted from 0;
    // -1, and for the inputs past the list: FFmpeg's best.
    std::vector<int> soundTracks;
    InputRules input;               // what the inputs may read besides themselves
    uint32_t background = 0;        // 0x00BBGGRR: what transparent pictures are shown over
    ModuleLook look;
    CopyMode copy = CopyMode::Auto;
    // Each roll's look and length, in order; empty: `look` and `duration`
    // for every roll.
    std::vector<RollSettings> rolls;
    // Seconds a picture stands alone between its rolls: for each input, or
    // one for all (empty: 3 s, but 0 in a job of two inputs, where the
    // output is the roll alone, as it has always been).
    std::vector<double> holds;
    std::string music;              // --audio: a sound file laid under the whole output; "": none
    MusicMix musicMix = MusicMix::Over;
    int jobs = 0;                   // threads of each stage (filters, roll, encoder); 0: one per core
    bool overwrite = false;
    bool quiet = false;

    // Roll `r`'s look and length.
    RollSettings Roll(size_t r) const;
    // The seconds input `i` of `count` stands alone, if it is a picture.
    double Hold(size_t i, size_t count) const;
    // Input `i`'s sound track; -1: FFmpeg's best.
    int SoundTrack(size_t i) const;
};

// A picture's hold in a job of more than two inputs, unless told.
constexpr double kDefaultHold = 3.0;

// The most --jobs takes: more threads than this only crowd the machine.
constexpr int kMostJobs = 128;

// Checks the settings that need no file: every roll lasts more than 0 s,
// every hold and the offset are 0 or more, the rate is above 0 and at most
// 1000 fps, --jobs is 0 to kMostJobs. Throws UsageError.
void CheckSettings(const TransitionSettings& settings);

// Seconds as messages about options give them: "1.5 s".
std::string OptionSeconds(double seconds);
