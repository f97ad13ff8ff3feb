#include "job_outputs.h"

#include <algorithm>
#include <optional>

#include "sound_decoder.h"

namespace {

// The output's sound: at the rate of the first input with sound (48 kHz
// where AAC has no such rate, and always for Opus), mono if that sound is,
// else stereo. None when neither input has sound.
std::optional<SoundFormat> SoundFormatFor(const SoundDecoder* first, const std::vector<PlannedOutput>& outputs) {
    if (!first) return std::nullopt;
    int rate = first->sampleRate();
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
    f.channels = first->channels() == 1 ? 1 : 2;
    return f;
}

}  // namespace

JobOutputs OpenOutputs(const FrameSource& a, const FrameSource& b, const TransitionSettings& s, const JobPlan& plan,
                       const std::vector<PlannedOutput>& outputs) {
    const Timeline& t = plan.timeline;
    // Sound: when a video output takes it and either input has some.
    std::optional<SoundFormat> sound;
    SoundPart parts[2];
    const bool wantSound = s.sound && std::any_of(outputs.begin(), outputs.end(),
                                                  [](const PlannedOutput& p) { return p.takesSound(); });
    if (wantSound) {
        if (!a.soundPath().empty()) parts[0].sound = SoundDecoder::Open(a.soundPath(), s.input, s.soundTracks[0]);
        if (!b.soundPath().empty()) parts[1].sound = SoundDecoder::Open(b.soundPath(), s.input, s.soundTracks[1]);
        sound = SoundFormatFor(parts[0].sound ? parts[0].sound.get() : parts[1].sound.get(), outputs);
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
            job.lanes.push_back(std::make_unique<OutputLane>(p.format, a, b, plan.region, s.jobs));
            lane = job.lanes.back().get();
        }
        lane->AddWriter(job.writers.back().get());
    }

    if (sound && !job.soundWriters.empty()) {
        // A's sound to the end of the roll, B's from its start: they
        // overlap over the roll.
        const int64_t fadeStart = SamplesIn(t.lead / t.fps, sound->sampleRate);
        const int64_t aEnd = SamplesIn((t.lead + t.n) / t.fps, sound->sampleRate);
        const int64_t total = SamplesIn(t.total() / t.fps, sound->sampleRate);
        parts[0].videoStart = a.startSeconds();
        parts[0].samples = aEnd;
        parts[1].videoStart = b.startSeconds();
        parts[1].samples = total - fadeStart;
        job.mix = std::make_unique<SoundMix>(*sound, std::move(parts[0]), std::move(parts[1]), aEnd - fadeStart);
    }
    return job;
}
