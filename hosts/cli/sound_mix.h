// The output's sound: A's sound up to the roll, a crossfade from A's to
// B's over the roll (FFmpeg's acrossfade), then B's, each lined up with its
// pictures. An input without sound gives silence.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ffmpeg_util.h"
#include "media_output.h"
#include "sound_decoder.h"

// One input's part of the output's sound.
struct SoundPart {
    std::unique_ptr<SoundDecoder> sound;  // null: silence
    double videoStart = 0;                // the first picture's time stamp, to line the sound up with
    int64_t samples = 0;                  // how much of it the output holds (padded with silence)
};

class SoundMix {
public:
    // `a` and `b` overlap by `fadeSamples`; the mix lasts
    // a.samples + b.samples - fadeSamples samples of `format`.
    SoundMix(const SoundFormat& format, SoundPart a, SoundPart b, int64_t fadeSamples);

    // Writes the mix to every output with sound until `seconds` of it are
    // out (all of it, for a negative `seconds`).
    void WriteUntil(double seconds, const std::vector<MediaOutput*>& outputs);

private:
    bool Pull();
    void Feed();

    SoundFormat format_;
    SoundPart parts_[2];
    FilterGraphPtr graph_;
    AVFilterContext* sources_[2] = {nullptr, nullptr};  // null for a part made of silence
    bool ended_[2] = {true, true};
    int64_t fed_[2] = {0, 0};
    AVFilterContext* sink_ = nullptr;
    FramePtr mixed_;
    int64_t written_ = 0;
    bool done_ = false;
};

// Samples in `seconds` of sound at `rate`.
int64_t SamplesIn(double seconds, int rate);
