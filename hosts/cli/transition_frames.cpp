#include "transition_frames.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <memory>

#include "errors.h"
#include "render/roll_frame.h"
#include "rgb_frames.h"
#include "stop_signals.h"
#include "transfer_conversion.h"
#include "worker_pool.h"

namespace {

// The roll's frames in flight share kRollMemory: each holds, for every lane,
// A, B and the rolled picture in 24-bit BGR, the fitted A and B it was made
// from and the rolled frame in the lane's format. Huge frames are rolled
// fewer at a time (one at the least), so the memory a job needs is bounded
// by its frame size, whatever --jobs says.
constexpr int64_t kRollMemory = int64_t(1) << 30;

int RollFramesInFlight(const std::vector<std::unique_ptr<OutputLane>>& lanes, int threads) {
    int64_t perFrame = 0;
    for (const auto& l : lanes) {
        const FrameFormat& f = l->format();
        perFrame += 9 * static_cast<int64_t>(f.width) * f.height +
                    3 * static_cast<int64_t>(av_image_get_buffer_size(f.format, f.width, f.height, 1));
    }
    const int64_t fit = kRollMemory / std::max<int64_t>(1, perFrame);
    return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(threads, fit)));
}

}  // namespace

std::vector<Picture> WriteTransitionFrames(FrameSource& a, FrameSource& b, const JobPlan& plan, JobOutputs& job,
                                           const ModuleHost& module, const ModuleLook& look,
                                           const std::vector<int>& sheetIndices, size_t sheetLane, ProgressBar& bar) {
    const Timeline& t = plan.timeline;
    const int frames = t.total();
    std::vector<std::unique_ptr<OutputLane>>& lanes = job.lanes;
    const std::vector<MediaOutput*>& soundWriters = job.soundWriters;
    SoundMix* mix = job.mix.get();
    std::vector<Picture> sheetFrames;

    // Frames go out in order. Frames of A alone or B alone go to the encoder
    // as fitted; the roll's frames are taken a batch at a time, each frame of
    // the batch to RGB, rolled and back by one of the pool's threads.
    // A batch takes a frame per thread where the trip to RGB is a colour
    // conversion (8 s of roll into MP4 on 4 cores: 5.5 s against 6.4 s one
    // at a time). Where it is a byte shuffle (PNG, GIF, BMP) one frame at a
    // time keeps up with the encoder, and every frame more in flight costs
    // four whole pictures of memory.
    const bool shufflesOnly = std::all_of(lanes.begin(), lanes.end(),
                                          [](const auto& l) { return IsRgbFormat(l->format().format); });
    const int batchSize = shufflesOnly ? 1 : RollFramesInFlight(lanes, plan.threads);
    struct Slot {
        FramePtr fa, fb;  // the fitted frames, referenced
        int64_t aNumber = -1, bNumber = -1;  // the input frames the pictures were made from
        Picture a, b, out;
        std::unique_ptr<RgbConverter> rgb;
        const AVFrame* frame = nullptr;  // the rolled frame, owned by rgb
    };
    std::vector<std::vector<Slot>> slots(lanes.size());
    for (auto& laneSlots : slots) laneSlots.resize(batchSize);
    WorkerPool pool(plan.threads);
    for (int k = 0; k < frames;) {
        ThrowIfStopped();
        if (k < t.lead || k >= t.lead + t.n) {
            const bool ofA = k < t.lead;
            FrameSource& src = ofA ? a : b;
            const AVFrame* decoded = src.FrameAt(ofA ? k / t.fps : (k - t.lead) / t.fps);
            for (auto& lane : lanes) lane->Write(lane->Fitted(ofA ? 0 : 1, src, decoded));
            ++k;
            if (mix) mix->WriteUntil(k / t.fps, soundWriters);
            bar.Update(std::min(k, frames - 1));
            continue;
        }
        const int count = std::min(batchSize, t.lead + t.n - k);
        // Referenced (not copied): the fitters reuse their frames next call.
        auto keep = [](FramePtr& into, const AVFrame* frame) {
            into.reset(av_frame_clone(frame));
            if (!into) throw UserError("out of memory");
        };
        std::vector<int64_t> aNumbers(count), bNumbers(count);
        for (int j = 0; j < count; ++j) {
            const AVFrame* fa = a.FrameAt((k + j) / t.fps);
            aNumbers[j] = a.frameNumber();
            for (size_t l = 0; l < lanes.size(); ++l) keep(slots[l][j].fa, lanes[l]->Fitted(0, a, fa));
            const AVFrame* fb = b.FrameAt((k + j - t.lead) / t.fps);
            bNumbers[j] = b.frameNumber();
            for (size_t l = 0; l < lanes.size(); ++l) keep(slots[l][j].fb, lanes[l]->Fitted(1, b, fb));
        }
        const int items = count * static_cast<int>(lanes.size());
        pool.Run(items, [&](int item) {
            const int j = item % count;
            const size_t l = static_cast<size_t>(item / count);
            const OutputLane& lane = *lanes[l];
            Slot& slot = slots[l][j];
            if (!slot.rgb) slot.rgb = std::make_unique<RgbConverter>(lane.format());
            if (slot.aNumber != aNumbers[j] || slot.a.bytes.empty()) slot.rgb->ToPicture(slot.fa.get(), slot.a);
            if (slot.bNumber != bNumbers[j] || slot.b.bytes.empty()) slot.rgb->ToPicture(slot.fb.get(), slot.b);
            slot.aNumber = aNumbers[j];
            slot.bNumber = bNumbers[j];
            ModuleLook inLane = look;
            inLane.colour = ColourRefIn(inLane.colour, lane.format().colour);
            module.Render(slot.a, slot.b, slot.out, lane.region(), inLane, RollFrameProgress(k + j - t.lead, t.n));
            slot.frame = slot.rgb->FromPicture(slot.out);
        });
        for (int j = 0; j < count; ++j) {
            for (size_t l = 0; l < lanes.size(); ++l) {
                lanes[l]->Write(slots[l][j].frame);
                slots[l][j].fa.reset();
                slots[l][j].fb.reset();
            }
            const int i = k + j - t.lead;
            if (std::find(sheetIndices.begin(), sheetIndices.end(), i) != sheetIndices.end())
                sheetFrames.push_back(slots[sheetLane][j].out);
            if (mix) mix->WriteUntil((k + j + 1) / t.fps, soundWriters);
        }
        k += count;
        bar.Update(std::min(k, frames - 1));
    }
    if (mix) mix->WriteUntil(-1, soundWriters);
    ThrowIfStopped();

    if (mix) mix->WriteUntil(-1, soundWriters);
    ThrowIfStopped();
    return sheetFrames;
}
