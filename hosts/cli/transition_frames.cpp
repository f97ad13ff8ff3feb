#include "transition_frames.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <memory>

#include "errors.h"
#include "render/roll_frame.h"
#include "rgb_frames.h"
#include "roll_frame_plan.h"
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

// One roll as the batches take it: the input rolled off (`a`) and the one
// uncovered (`b`), their slots in the lanes, the output frames each starts
// at, the roll's first frame, length and look.
struct RollPair {
    FrameSource* a = nullptr;
    FrameSource* b = nullptr;
    int aSlot = 0, bSlot = 1;
    int aFirst = 0, bFirst = 0;
    int start = 0, n = 2;
    ModuleLook look;
    bool onSheet = false;  // the roll the contact sheet shows (the first)
};

// The roll's frames in flight: for each lane, a slot for every frame of a
// batch, each taken to RGB, rolled and back by one of the pool's threads.
class RollBatches {
public:
    RollBatches(const JobPlan& plan, JobOutputs& job, const ModuleHost& module, int batchSize,
                const std::vector<int>& sheetIndices)
        : t_(plan.timeline), lanes_(job.lanes), module_(module), slots_(job.lanes.size()), pool_(plan.threads),
          sheet_(sheetIndices) {
        for (auto& laneSlots : slots_) laneSlots.resize(batchSize);
    }

    // The roll the next batches belong to; the pictures kept from the last
    // one are made again.
    void Start(const RollPair& roll) {
        roll_ = roll;
        for (auto& laneSlots : slots_)
            for (Slot& slot : laneSlots) {
                slot.aNumber = slot.bNumber = -1;
                slot.aWhole = slot.bWhole = false;
            }
    }

    // Rolls output frames [k, k + count) (count at most the batch size)
    // and writes them; `written(j, pictures)` is told of each in turn, with
    // its rolled picture in every lane.
    template <typename Written>
    void Roll(int k, int count, const Written& written) {
        Take(k, count);
        pool_.Run(count * static_cast<int>(lanes_.size()), [&](int item) {
            const int j = item % count;
            RollSlot(static_cast<size_t>(item / count), j, k + j - roll_.start);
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
        bool aWhole = false, bWhole = false;  // the pictures hold all of their frames, else only some parts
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
        FrameSource& a = *roll_.a;
        FrameSource& b = *roll_.b;
        for (int j = 0; j < count; ++j) {
            const AVFrame* fa = a.FrameAt((k + j - roll_.aFirst) / t_.fps);
            for (size_t l = 0; l < lanes_.size(); ++l) {
                keep(slots_[l][j].fa, lanes_[l]->Fitted(roll_.aSlot, a, fa));
                slots_[l][j].aTaken = a.frameNumber();
            }
            const AVFrame* fb = b.FrameAt((k + j - roll_.bFirst) / t_.fps);
            for (size_t l = 0; l < lanes_.size(); ++l) {
                keep(slots_[l][j].fb, lanes_[l]->Fitted(roll_.bSlot, b, fb));
                slots_[l][j].bTaken = b.frameNumber();
            }
        }
    }

    // Transition frame i in lane l from slot j; a picture of A or B made
    // from the same input frame as last time is not made again.
    void RollSlot(size_t l, int j, int i) {
        const OutputLane& lane = *lanes_[l];
        Slot& slot = slots_[l][j];
        if (!slot.rgb) slot.rgb = std::make_unique<RgbConverter>(lane.format());
        ModuleLook inLane = roll_.look;
        inLane.colour = ColourRefIn(inLane.colour, lane.format().colour);
        const float progress = RollFrameProgress(i, roll_.n);
        if (slot.rgb->KeepsSamples()) {
            // A picture of an input frame seen before (a still, or a clip
            // slower than the output) is made whole once and kept; others
            // only where the module reads them.
            const bool sheet = roll_.onSheet && std::find(sheet_.begin(), sheet_.end(), i) != sheet_.end();
            auto use = [&](int64_t made, int64_t taken, bool whole) {
                if (made == taken && whole) return PictureUse::Ready;
                return made == taken || sheet ? PictureUse::ConvertWhole : PictureUse::ConvertReads;
            };
            const PictureUse aUse = use(slot.aNumber, slot.aTaken, slot.aWhole);
            const PictureUse bUse = use(slot.bNumber, slot.bTaken, slot.bWhole);
            slot.frame = RollKeepingSamples(*slot.rgb, slot.fa.get(), slot.fb.get(), slot.a, aUse, slot.b, bUse,
                                            slot.out, lane.region(), inLane, progress, module_, sheet);
            slot.aNumber = slot.aTaken, slot.aWhole = aUse != PictureUse::ConvertReads;
            slot.bNumber = slot.bTaken, slot.bWhole = bUse != PictureUse::ConvertReads;
            return;
        }
        if (slot.aNumber != slot.aTaken || slot.a.bytes.empty()) slot.rgb->ToPicture(slot.fa.get(), slot.a);
        if (slot.bNumber != slot.bTaken || slot.b.bytes.empty()) slot.rgb->ToPicture(slot.fb.get(), slot.b);
        slot.aNumber = slot.aTaken;
        slot.bNumber = slot.bTaken;
        module_.Render(slot.a, slot.b, slot.out, lane.region(), inLane, progress);
        slot.frame = slot.rgb->FromPicture(slot.out);
    }

    const Timeline& t_;
    std::vector<std::unique_ptr<OutputLane>>& lanes_;
    const ModuleHost& module_;
    RollPair roll_;
    std::vector<std::vector<Slot>> slots_;
    WorkerPool pool_;
    const std::vector<int>& sheet_;  // frames whose whole picture the contact sheet shows
};

}  // namespace

std::vector<Picture> WriteTransitionFrames(JobInputs& inputs, const JobPlan& plan, JobOutputs& job,
                                           const ModuleHost& module, const TransitionSettings& s,
                                           const std::vector<int>& sheetIndices, size_t sheetLane, ProgressBar& bar,
                                           int first, int end, FrameSource* firstInput, size_t firstIndex) {
    const Timeline& t = plan.timeline;
    const int frames = t.total();
    const int last = end < 0 ? frames : end;
    // Frames go out in order. Frames of an input alone go to the encoder
    // as fitted; the roll's frames are taken a batch at a time.
    // A batch takes a frame per thread where the trip to RGB is a colour
    // conversion (8 s of roll into MP4 on 4 cores: 5.5 s against 6.4 s one
    // at a time). Where it is a byte shuffle (PNG, GIF, BMP) one frame at a
    // time keeps up with the encoder, and every frame more in flight costs
    // four whole pictures of memory.
    const bool shufflesOnly = std::all_of(job.lanes.begin(), job.lanes.end(),
                                          [](const auto& l) { return IsRgbFormat(l->format().format); });
    const int batchSize = shufflesOnly ? 1 : RollFramesInFlight(job.lanes, plan.threads);
    RollBatches batches(plan, job, module, batchSize, sheetIndices);
    std::vector<Picture> sheetFrames;
    // Input `i` open and bound to its slot in every lane.
    std::vector<bool> bound(inputs.size(), false);
    auto source = [&](size_t i) -> FrameSource& {
        FrameSource& src = i == firstIndex && firstInput ? *firstInput : inputs.Open(i);
        if (!bound[i]) {
            // In a longer job a picture is fitted with one thread: it is
            // fitted once, and slice threads would be started and stopped
            // for each photo of a slideshow (8.0 s against 4.8 s for 100
            // photos rolled in 2 frames each). A pair's are fitted as
            // they always were, with --jobs threads.
            const int threads = inputs.size() > 2 && src.still() ? 1 : s.jobs;
            for (auto& lane : job.lanes) lane->Bind(JobInputs::SlotOf(i), src, threads);
            bound[i] = true;
        }
        return src;
    };
    auto writeSound = [&](int through) {
        if (job.mix) job.mix->WriteUntil(through / t.fps, job.soundWriters);
    };
    for (const TimelineSegment& seg : t.segments) {
        const size_t i = static_cast<size_t>(seg.input);
        if (seg.kind == TimelineSegment::Kind::Input) {
            if (seg.first + seg.frames <= first || seg.first >= last) continue;  // copied, or made apart
            FrameSource& src = source(i);
            // The next input opens while this one shows alone.
            inputs.Prefetch(i + 1);
            const int slot = JobInputs::SlotOf(i);
            for (int k = std::max(seg.first, first); k < std::min(seg.first + seg.frames, last); ++k) {
                ThrowIfStopped();
                const AVFrame* decoded = src.FrameAt(t.SecondsOf(seg.input, k));
                for (auto& lane : job.lanes) lane->Write(lane->Fitted(slot, src, decoded));
                writeSound(k + 1);
                bar.Update(std::min(k + 1, frames - 1));
            }
            continue;
        }
        if (seg.first < first || seg.first + seg.frames > last) continue;  // copied around, or made apart
        RollPair roll;
        roll.a = &source(i);
        roll.b = &source(i + 1);
        roll.aSlot = JobInputs::SlotOf(i);
        roll.bSlot = JobInputs::SlotOf(i + 1);
        roll.aFirst = t.inputs[i].first;
        roll.bFirst = t.inputs[i + 1].first;
        roll.start = seg.first;
        roll.n = seg.frames;
        roll.look = s.Roll(static_cast<size_t>(seg.roll)).look;
        roll.onSheet = seg.roll == 0;
        batches.Start(roll);
        for (int k = seg.first; k < seg.first + seg.frames;) {
            ThrowIfStopped();
            const int count = std::min(batchSize, seg.first + seg.frames - k);
            batches.Roll(k, count, [&](int j, const auto& rolled) {
                const int n = k + j - seg.first;
                if (seg.roll == 0 && std::find(sheetIndices.begin(), sheetIndices.end(), n) != sheetIndices.end())
                    sheetFrames.push_back(rolled(sheetLane));
                writeSound(k + j + 1);
            });
            k += count;
            bar.Update(std::min(k, frames - 1));
        }
        // Past the roll, the input rolled off is not shown again.
        inputs.Close(i);
    }
    if (job.mix && last == frames) job.mix->WriteUntil(-1, job.soundWriters);
    ThrowIfStopped();
    return sheetFrames;
}
