#include "job_outputs.h"

#include <algorithm>
#include <optional>

#include "sound_decoder.h"

namespace {

// The output's sound: at the rate of the first input with sound, else of
// --audio's track (48 kHz where AAC has no such rate, and always for Opus),
// mono if that sound is, else stereo. None when nothing has sound.
std::optional<SoundFormat> SoundFormatFor(int firstRate, int firstChannels, const std::vector<PlannedOutput>& outputs) {
    if (firstRate <= 0) return std::nullopt;
    int rate = firstRate;
    for (const PlannedOutput& out : outputs) {
        if (!out.takesSound()) continue;
        if (out.format->soundRate) {
            rate = out.format->soundRate;
            break;
        }
        // A rate the encoder does not list is written at 48 kHz.
        const AVCodec* codec = avcodec_find_encoder_by_name(out.format->soundEncoder);
        bool listed = !codec || !codec->supported_samplerates;
        for (const int* r = codec ? codec->supported_samplerates : nullptr; r && *r; ++r)
            if (*r == rate) listed = true;
        if (!listed) rate = 48000;
    }
    SoundFormat f;
    f.sampleRate = rate;
    f.channels = firstChannels == 1 ? 1 : 2;
    return f;
}

}  // namespace

bool WantsSound(const TransitionSettings& s, const std::vector<PlannedOutput>& outputs) {
    return s.sound &&
           std::any_of(outputs.begin(), outputs.end(), [](const PlannedOutput& p) { return p.takesSound(); });
}

JobOutputs OpenOutputs(JobInputs& inputs, const TransitionSettings& s, const JobPlan& plan,
                       const std::vector<PlannedOutput>& outputs) {
    const Timeline& t = plan.timeline;
    // Sound: when a video output takes it and an input (or --audio) has
    // some.
    std::optional<SoundFormat> sound;
    if (WantsSound(s, outputs)) {
        int rate = 0, channels = 0;
        for (const InputFacts& f : inputs.facts())
            if (f.sound) {
                rate = f.soundRate;
                channels = f.soundChannels;
                break;
            }
        if (rate == 0 && !s.music.empty()) {
            const std::unique_ptr<SoundDecoder> music = OpenMusic(s.music, s.input, false);
            rate = music->sampleRate();
            channels = music->channels();
        }
        sound = SoundFormatFor(rate, channels, outputs);
    }

    JobOutputs job;
    for (const PlannedFrames& p : plan.outputs) {
        job.writers.push_back(std::make_unique<MediaOutput>(p.output, p.format, t.rate,
                                                            p.output.takesSound() ? sound : std::nullopt, s.overwrite));
        if (job.writers.back()->hasSound()) job.soundWriters.push_back(job.writers.back().get());
        OutputLane* lane = nullptr;
        for (auto& l : job.lanes)
            if (l->format().format == p.format.format && l->format().width == p.format.width &&
                l->format().height == p.format.height && l->format().colour == p.format.colour &&
                av_cmp_q(l->format().sar, p.format.sar) == 0)
                lane = l.get();
        if (!lane) {
            job.lanes.push_back(std::make_unique<OutputLane>(p.format, plan.region));
            lane = job.lanes.back().get();
        }
        lane->AddWriter(job.writers.back().get());
    }

    if (sound && !job.soundWriters.empty()) {
        // Each input's sound over its span of the output: from the start of
        // the roll into it to the end of the roll out of it, so that
        // neighbours overlap over their roll.
        std::vector<SoundSpan> spans;
        spans.reserve(t.inputs.size());
        for (const TimelineInput& in : t.inputs) {
            SoundSpan span;
            span.first = SamplesIn(in.first / t.fps, sound->sampleRate);
            span.samples = SamplesIn((in.first + in.frames) / t.fps, sound->sampleRate) - span.first;
            spans.push_back(span);
        }
        const int64_t total = SamplesIn(t.total() / t.fps, sound->sampleRate);
        job.mix = std::make_unique<JoinSound>(*sound, std::move(spans), total, inputs, s.music, s.musicMix, s.input);
    }
    return job;
}
