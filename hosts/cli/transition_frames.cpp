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

// The roll's frames in flight: for each lane, a slot for every frame of a
// batch, each taken to RGB, rolled and back by one of the pool's threads.
class RollBatches {
public:
    RollBatches(FrameSource& a, FrameSource& b, const JobPlan& plan, JobOutputs& job, const ModuleHost& module,
                const ModuleLook& look, int batchSize)
        : a_(a), b_(b), t_(plan.timeline), lanes_(job.lanes), module_(module), look_(look),
          slots_(job.lanes.size()), pool_(plan.threads) {
        for (auto& laneSlots : slots_) laneSlots.resize(batchSize);
    }

    // Rolls output frames [k, k + count) (count at most the batch size)
    // and writes them; `written(j, pictures)` is told of each in turn, with
    // its rolled picture in every lane.
    template <typename Written>
    void Roll(int k, int count, const Written& written) {
        Take(k, count);
        pool_.Run(count * static_cast<int>(lanes_.size()), [&](int item) {
            const int j = item % count;
            RollSlot(static_cast<size_t>(item / count), j, k + j - t_.lead);
        });
        for (int j = 0; j < count; ++j) {
            for (size_t l = 0; l < lanes_.size(); ++l) {
                lanes_[l]->Write(slots_[l][j].frame);
                slots_[l][j].fa.reset();
                slots_[l][j].fb.reset();
            }
            written(j, [&](size_t lane) -> const Picture& { return slots_[lane][j].out; });
        }
    }

private:
    struct Slot {
        FramePtr fa, fb;  // the fitted frames, referenced
        int64_t aNumber = -1, bNumber = -1;  // the input frames the pictures were made from
        int64_t aTaken = -1, bTaken = -1;    // those of the frames referenced now
        Picture a, b, out;
        std::unique_ptr<RgbConverter> rgb;
        const AVFrame* frame = nullptr;  // the rolled frame, owned by rgb
    };

    // A's and B's frames of the batch, fitted in every lane. Referenced
    // (not copied): the fitters reuse their frames next call.
    void Take(int k, int count) {
        auto keep = [](FramePtr& into, const AVFrame* frame) {
            into.reset(av_frame_clone(frame));
            if (!into) throw UserError("out of memory");
        };
        for (int j = 0; j < count; ++j) {
            const AVFrame* fa = a_.FrameAt((k + j) / t_.fps);
            for (size_t l = 0; l < lanes_.size(); ++l) {
                keep(slots_[l][j].fa, lanes_[l]->Fitted(0, a_, fa));
                slots_[l][j].aTaken = a_.frameNumber();
            }
            const AVFrame* fb = b_.FrameAt((k + j - t_.lead) / t_.fps);
            for (size_t l = 0; l < lanes_.size(); ++l) {
                keep(slots_[l][j].fb, lanes_[l]->Fitted(1, b_, fb));
                slots_[l][j].bTaken = b_.frameNumber();
            }
        }
    }

    // Transition frame i in lane l from slot j; a picture of A or B made
    // from the same input frame as last time is not made again.
    void RollSlot(size_t l, int j, int i) {
        const OutputLane& lane = *lanes_[l];
        Slot& slot = slots_[l][j];
        if (!slot.rgb) slot.rgb = std::make_unique<RgbConverter>(lane.format());
        if (slot.aNumber != slot.aTaken || slot.a.bytes.empty()) slot.rgb->ToPicture(slot.fa.get(), slot.a);
        if (slot.bNumber != slot.bTaken || slot.b.bytes.empty()) slot.rgb->ToPicture(slot.fb.get(), slot.b);
        slot.aNumber = slot.aTaken;
        slot.bNumber = slot.bTaken;
        ModuleLook inLane = look_;
        inLane.colour = ColourRefIn(inLane.colour, lane.format().colour);
        module_.Render(slot.a, slot.b, slot.out, lane.region(), inLane, RollFrameProgress(i, t_.n));
        slot.frame = slot.rgb->FromPicture(slot.out);
    }

    FrameSource& a_;
    FrameSource& b_;
    const Timeline& t_;
    std::vector<std::unique_ptr<OutputLane>>& lanes_;
    const ModuleHost& module_;
    const ModuleLook& look_;
    std::vector<std::vector<Slot>> slots_;
    WorkerPool pool_;
};

}  // namespace

std::vector<Picture> WriteTransitionFrames(FrameSource& a, FrameSource& b, const JobPlan& plan, JobOutputs& job,
                                           const ModuleHost& module, const ModuleLook& look,
                                           const std::vector<int>& sheetIndices, size_t sheetLane, ProgressBar& bar,
                                           int first, int end) {
    const Timeline& t = plan.timeline;
    const int frames = t.total();
    const int last = end < 0 ? frames : end;
    // Frames go out in order. Frames of A alone or B alone go to the encoder
    // as fitted; the roll's frames are taken a batch at a time.
    // A batch takes a frame per thread where the trip to RGB is a colour
    // conversion (8 s of roll into MP4 on 4 cores: 5.5 s against 6.4 s one
    // at a time). Where it is a byte shuffle (PNG, GIF, BMP) one frame at a
    // time keeps up with the encoder, and every frame more in flight costs
    // four whole pictures of memory.
    const bool shufflesOnly = std::all_of(job.lanes.begin(), job.lanes.end(),
                                          [](const auto& l) { return IsRgbFormat(l->format().format); });
    const int batchSize = shufflesOnly ? 1 : RollFramesInFlight(job.lanes, plan.threads);
    RollBatches batches(a, b, plan, job, module, look, batchSize);
    std::vector<Picture> sheetFrames;
    for (int k = first; k < last;) {
        ThrowIfStopped();
        if (k < t.lead || k >= t.lead + t.n) {
            const bool ofA = k < t.lead;
            FrameSource& src = ofA ? a : b;
            const AVFrame* decoded = src.FrameAt(ofA ? k / t.fps : (k - t.lead) / t.fps);
            for (auto& lane : job.lanes) lane->Write(lane->Fitted(ofA ? 0 : 1, src, decoded));
            ++k;
            if (job.mix) job.mix->WriteUntil(k / t.fps, job.soundWriters);
            bar.Update(std::min(k, frames - 1));
            continue;
        }
        const int count = std::min(batchSize, t.lead + t.n - k);
        batches.Roll(k, count, [&](int j, const auto& rolled) {
            const int i = k + j - t.lead;
            if (std::find(sheetIndices.begin(), sheetIndices.end(), i) != sheetIndices.end())
                sheetFrames.push_back(rolled(sheetLane));
            if (job.mix) job.mix->WriteUntil((k + j + 1) / t.fps, job.soundWriters);
        });
        k += count;
        bar.Update(std::min(k, frames - 1));
    }
    if (job.mix && last == frames) job.mix->WriteUntil(-1, job.soundWriters);
    ThrowIfStopped();
    return sheetFrames;
}
