/*
 * Joins clips with part of their video passed through as compressed packets. PlanJoinCopy picks at
 * most one range of frames from each clip and sees to it that parameter set ids do not clash;
 * WriteJoinCopy then walks the output from first frame to last, alternating between those ranges
 * and encoded stretches that fill the gaps. Both share the plan's StreamSplice, whose count of
 * written frames shows whether an encoded stretch came out at the right length. The writer uses
 * the splice without a test, so it must be given only an active plan.
 */
#include "join_copy.h"

#include <algorithm>
#include <map>

#include "copy_plan.h"
#include "messages.h"
#include "span_source.h"
#include "stop_signals.h"
#include "transition_frames.h"

namespace {

// The roll segment from input `i` to `i + 1`, or null.
const TimelineSegment* RollAfter(const Timeline& t, size_t i) {
    for (const TimelineSegment& seg : t.segments)
        if (seg.kind == TimelineSegment::Kind::Roll && static_cast<size_t>(seg.input) == i) return &seg;
    return nullptr;
}

}  // namespace

JoinCopyPlan PlanJoinCopy(const std::vector<InputFacts>& inputs, const TransitionSettings& s, const JobPlan& plan) {
    // Returned as it is, with a null splice, this means that everything is encoded.
    JoinCopyPlan copy;
    const Timeline& t = plan.timeline;
    if (s.copy == CopyMode::Never) {
        Inform("video encoded throughout (--copy never)");
        return copy;
    }
    // With CopyMode::Always the first refusal throws. Otherwise it only informs, and the caller
    // itself has to skip the clip.
    auto refuse = [&](const std::string& name, const std::string& why) {
        if (s.copy == CopyMode::Always) throw UserError("--copy always: " + name + ": cannot be copied: " + why);
        Inform(name + ": video encoded whole: " + why);
    };
    const std::string outputProblem = CopyOutputProblem(plan);
    if (!outputProblem.empty()) {
        for (const InputFacts& in : inputs) refuse(in.name, outputProblem);
        return copy;
    }

    std::map<ParameterSetId, Bytes> used;  // the parameter sets of the clips copied so far, as moved
    int delay = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const InputFacts& in = inputs[i];
        std::string codecName;
        std::unique_ptr<ClipIndex> ix;
        // A still gets no index and ix stays null. The code after the check dereferences ix, so
        // CopyClipProblem has to give a reason whenever it is handed null.
        if (!in.still) ix = ReadClipIndex(in.name, s.input, t.rate, codecName);
        std::string why = CopyClipProblem(in, ix.get(), codecName, plan);
        if (!why.empty()) {
            refuse(in.name, why);
            continue;
        }
        // The clip's frames between its rolls: after the roll in (which
        // starts with the clip) and before the roll out.
        const TimelineInput& span = t.inputs[i];
        const TimelineSegment* rollIn = i > 0 ? RollAfter(t, i - 1) : nullptr;
        const TimelineSegment* rollOut = RollAfter(t, i);
        // Taking off span.first turns output positions into the clip's own frames. For a clip
        // placed at 100 with a roll in of 30 frames from 100 and a roll out at 210, inEnd is 30
        // and outStart 110.
        const int inEnd = rollIn ? rollIn->first + rollIn->frames - span.first : 0;
        const int outStart = rollOut ? rollOut->first - span.first : span.frames;
        const bool last = rollOut == nullptr;
        // The last clip runs to the end of its span, so its frame count must match exactly; an
        // earlier one need only reach its roll out.
        if (last ? ix->frames() != span.frames : ix->frames() < outStart) {
            refuse(in.name, "it has " + std::to_string(ix->frames()) + " frames where its length gives " +
                                std::to_string(span.frames));
            continue;
        }
        // Both ends move inward to clean cuts. With inEnd 30, outStart 110 and clean cuts at 48
        // and 96, frames 48 to 95 are copied, and 30 to 47 and 96 to 109 are encoded. With no
        // clean cut `from` stops at outStart, and the test below refuses the clip.
        int from = inEnd, to = outStart;
        while (from < outStart && !ix->CleanCut(from)) ++from;
        while (to > from && !ix->CleanCut(to)) --to;
        if (from >= to) {
            refuse(in.name, "it has no keyframes between " +
                                (rollIn ? "the end of its roll in at " + FrameAtText(inEnd, t.fps) : "its start") +
                                " and " +
                                (rollOut ? "the start of its roll out at " + FrameAtText(outStart, t.fps) : "its end") +
                                " to copy from and to" + OpenKeyframes(*ix, inEnd, outStart));
            continue;
        }
        // A clip without a range to copy never gets here and so claims no ids. Clashes with
        // earlier clips are moved first; only then do this clip's sets join `used`, for later
        // clips to avoid.
        why = MoveClashingIds(used, *ix);
        if (why.empty()) why = AddMovedSets(*ix, used);
        if (!why.empty()) {
            refuse(in.name, why);
            continue;
        }
        delay = std::max(delay, ix->ReorderDepth(from, to));
        // Has to be read before ix is moved into the span below, which leaves it null.
        std::string moves;
        for (int kind = 0; kind < 3; ++kind)
            for (const auto& [was, now] : ix->ids.of(kind))
                moves += std::string(moves.empty() ? "" : ", ") + (kind == 0 ? "VPS " : kind == 1 ? "SPS " : "PPS ") +
                         std::to_string(was) + " to " + std::to_string(now);
        Inform(in.name + ": video copied from its keyframe at " + FrameAtText(from, t.fps) + " up to " +
               FrameAtText(to, t.fps) + ", encoded around its rolls" +
               (moves.empty() ? "" : " (its parameter sets moved beside the clips' before it: " + moves + ")"));
        CopiedSpan c;
        c.input = i;
        c.clip = std::move(ix);
        c.from = from;
        c.to = to;
        c.offset = span.first;
        copy.spans.push_back(std::move(c));
    }
    if (copy.spans.empty()) return copy;
    std::vector<const ClipIndex*> copied;
    // Plain pointers to indexes that the spans own; the indexes stay where they are when the plan
    // itself is moved.
    for (const CopiedSpan& c : copy.spans) copied.push_back(c.clip.get());
    copy.splice = std::make_shared<StreamSplice>(copied.front()->codec, copied, delay);
    return copy;
}

std::vector<Picture> WriteJoinCopy(const JoinCopyPlan& copy, JobInputs& inputs, const JobPlan& plan, JobOutputs& job,
                                   const ModuleHost& module, const TransitionSettings& s,
                                   const std::vector<int>& sheetIndices, size_t sheetLane, ProgressBar& bar) {
    const Timeline& t = plan.timeline;
    MediaOutput& out = *job.writers[0];
    std::vector<Picture> sheetFrames;
    // The sound is mixed and written on this thread, as the output reaches
    // each second: the inputs it opens are the ones the frames open. One
    // encoder takes it all, as when every frame is encoded.
    auto writeSound = [&](int through) {
        if (job.mix) job.mix->WriteUntil(through / t.fps, job.soundWriters);
    };
    bool encoded = false;  // whether the encoder has been flushed once
    // Output frames [first, end) made and encoded, the clip before them
    // decoded from its copy's end on.
    auto encode = [&](int first, int end, const CopiedSpan* before) {
        // The first stretch uses the encoder as it was opened. Later ones come after a FinishVideo
        // and need it started again.
        if (encoded) out.RestartVideo();
        std::unique_ptr<SpanSource> span;
        if (before)
            span = std::make_unique<SpanSource>(inputs.Open(before->input), *before->clip, before->to, s.input, t.rate);
        std::vector<Picture> frames =
            WriteTransitionFrames(inputs, plan, job, module, s, sheetIndices, sheetLane, bar, first, end, span.get(),
                                  before ? before->input : 0);
        sheetFrames.insert(sheetFrames.end(), frames.begin(), frames.end());
        out.FinishVideo();
        encoded = true;
        // Checked only after FinishVideo, when the encoder has handed over its last frames. For a
        // stretch from 196 to 300 the count must stand at 300, or every copied frame after it
        // would be out of place.
        if (copy.splice->written() != end)
            throw UserError(out.path() + ": the encoder gave " + std::to_string(copy.splice->written() - first) +
                            " frames where " + std::to_string(end - first) + " were sent");
    };
    int at = 0;  // the next output frame
    const CopiedSpan* before = nullptr;
    for (const CopiedSpan& c : copy.spans) {
        // Skipped when a copied range starts right at `at`, as when the first clip is copied from
        // its first frame.
        if (at < c.outFirst()) encode(at, c.outFirst(), before);
        CopyPackets(
            *c.clip, s.input, c.from, c.to, c.offset, *copy.splice, [&](AVPacket* p) { out.WriteCopiedVideo(p); },
            [&](int done) {
                const int k = c.outFirst() + done;
                // Sound goes out every 25 copied frames and once more at the range's end, so that
                // it keeps pace with the pictures.
                if (done % 25 == 0 || k == c.outEnd()) writeSound(k);
                // At the end of a range that closes the output, k equals the total, one past the
                // last frame, hence the limit.
                bar.Update(std::min(k, t.total() - 1));
            });
        at = c.outEnd();
        before = &c;
    }
    if (at < t.total()) encode(at, t.total(), before);
    // A negative time writes all the sound that is left.
    if (job.mix) job.mix->WriteUntil(-1, job.soundWriters);
    ThrowIfStopped();
    return sheetFrames;
}
