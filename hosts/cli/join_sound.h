// The output's sound, made as the frames are:
// each clip's own sound lined up with its pictures, crossfaded into the
// next over each roll (the same triangular crossfade as FFmpeg's
// acrossfade), silence for pictures and clips without sound, and, with
// --audio, one track laid under the whole output (looped to its length,
// its last second faded out) over the inputs' sound or in its place.
// At most two inputs' sound is open at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ffmpeg_util.h"
#include "job_inputs.h"
#include "media_output.h"
#include "sound_decoder.h"
#include "transition_settings.h"

// One input's part of the output's sound: output samples [first, first +
// samples). Parts follow each other, each overlapping the next by its roll.
struct SoundSpan {
    int64_t first = 0;
    int64_t samples = 0;
};

class JoinSound {
public:
    // `spans`: one for each of `inputs` (whose sound is taken from it as
    // the output reaches it); `total`: the output's samples. With
    // `musicPath`, its track is laid under the output as `mix` says.
    JoinSound(const SoundFormat& format, std::vector<SoundSpan> spans, int64_t total, JobInputs& inputs,
              const std::string& musicPath, MusicMix mix, const InputRules& rules);
    ~JoinSound();

    // Writes the sound to every output with sound until `seconds` of it are
    // out (all of it, for a negative `seconds`).
    void WriteUntil(double seconds, const std::vector<MediaOutput*>& outputs);

    // A chain of sound filters from a decoder to the output's format, read
    // a sample count at a time.
    class Stream;

private:
    struct Live {
        size_t index = 0;
        std::unique_ptr<Stream> stream;  // null: silence
    };

    SoundFormat format_;
    std::vector<SoundSpan> spans_;
    int64_t total_ = 0;
    JobInputs& inputs_;
    MusicMix mix_;
    std::string musicPath_;
    InputRules rules_;
    std::unique_ptr<Stream> music_;
    int64_t fadeSamples_ = 0;  // the music's fade out at the end
    bool musicEmpty_ = false;  // a pass through the track gave nothing: silence from then on
    std::vector<Live> live_;   // two at most
    size_t next_ = 0;          // the next span to open
    int64_t written_ = 0;
    FramePtr out_;
    std::vector<std::vector<float>> scratch_[2];  // per channel: two inputs' samples
    std::vector<std::vector<float>> musicSamples_;
};

// Samples in `seconds` of sound at `rate`.
int64_t SamplesIn(double seconds, int rate);

// The sound of `path` (its best track), opened and its first frame
// decoded; `report`: as SoundDecoder::Open's. Throws UserError when it
// cannot be read or holds no sound.
std::unique_ptr<SoundDecoder> OpenMusic(const std::string& path, const InputRules& rules, bool report = true);
