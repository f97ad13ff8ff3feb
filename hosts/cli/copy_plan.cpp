/*
 * Decides which stretches of a two-clip job's video are copied as stored packets and which are
 * encoded, then writes the copied ones around the encoder's output. PlanCopy first asks
 * CopyOutputProblem about the output, then indexes each clip, passes it to CopyClipProblem and
 * looks for a clean cut on its side of the roll. The plan it returns holds the frame ranges and
 * one StreamSplice that serves both copies. WriteCopiedStart has to run before the encoded frames
 * and WriteCopiedEnd after them, where the splice's running count is checked. SoundAlongside
 * writes the sound on its own thread meanwhile, and WriteCopiedEnd waits for it.
 */
#include "copy_plan.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <string.h>

#include <sstream>

#include "messages.h"
#include "transfer_conversion.h"

namespace {

std::string RateText(AVRational r) {
    std::ostringstream t;
    t << av_q2d(r) << " fps";
    return t.str();
}

std::string ColourText(AVColorSpace m, AVColorRange r, AVColorPrimaries p, AVColorTransferCharacteristic t) {
    auto name = [](const char* n) { return std::string(n ? n : "unknown"); };
    return name(av_color_space_name(m)) + "/" + name(av_color_range_name(r)) + "/" + name(av_color_primaries_name(p)) +
           "/" + name(av_color_transfer_name(t));
}

}  // namespace

std::string CopyOutputProblem(const JobPlan& plan) {
    if (plan.outputs.size() != 1) return "copied video goes into one output at a time";
    const PlannedOutput& out = plan.outputs[0].output;
    if (out.kind() != OutputKind::Video || out.destination == Destination::Nowhere)
        return "the output " + out.name() + " is not a video file";
    if (strcmp(out.encoder->encoder, "libx264") != 0 && strcmp(out.encoder->encoder, "libx265") != 0)
        return std::string("the output is ") + out.encoder->label + ", and only H.264 and HEVC are copied";
    const char* muxer = out.format->muxer;
    if (strcmp(muxer, "mp4") != 0 && strcmp(muxer, "mov") != 0 && strcmp(muxer, "matroska") != 0 &&
        strcmp(muxer, "mpegts") != 0)
        return std::string("the output's format (") + muxer + ") takes no copied video (MP4, MOV, MKV and MPEG-TS do)";
    if (IsHdrTransfer(plan.outputs[0].format.colour.transfer)) return "the output is HDR, which is always encoded";
    if (out.crf == 0) return "--crf 0 is lossless, in a profile of its own that copied clips are not in";
    return "";
}

std::string CopyClipProblem(const InputFacts& in, const ClipIndex* ix, const std::string& codecName, const JobPlan& plan) {
    if (in.still) return "it is a picture";
    const FrameFormat& f = plan.outputs[0].format;
    const PlannedOutput& out = plan.outputs[0].output;
    // CopyOutputProblem lets through only libx264 and libx265, so what is not the first is the
    // second; it has to be asked before this.
    const AVCodecID wanted = strcmp(out.encoder->encoder, "libx264") == 0 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    // A null index ends here, so the checks below can read `ix`.
    if (!ix || ix->codecId != wanted) {
        const bool other = ix && (ix->codecId == AV_CODEC_ID_H264 || ix->codecId == AV_CODEC_ID_HEVC);
        return "it is " + codecName + " and the output " + out.encoder->label +
               (other ? std::string(" (--codec ") + (ix->codecId == AV_CODEC_ID_H264 ? "h264" : "hevc") +
                            " would copy it)"
                      : "");
    }
    // Rates are compared as exact fractions: 50/2 equals 25/1, but 30000/1001 is not 30/1.
    if (av_cmp_q(in.frameRate, plan.timeline.rate) != 0)
        return "its rate " + RateText(in.frameRate) + " is not the output's " + RateText(plan.timeline.rate);
    if (!in.shape.upright()) return "it is shown turned or flipped (" + std::to_string(in.shape.rotation) + " degrees)";
    if (ix->width != f.width || ix->height != f.height)
        return "its size " + std::to_string(ix->width) + "x" + std::to_string(ix->height) + " is not the output's " +
               std::to_string(f.width) + "x" + std::to_string(f.height);
    if (av_cmp_q(SquareIfUnknown(in.shape.sar), SquareIfUnknown(f.sar)) != 0) return "its pixels' shape is not the output's";
    if (ix->format != f.format) {
        const char* mine = av_get_pix_fmt_name(ix->format);
        return std::string("its pixel format ") + (mine ? mine : "unknown") + " is not the output's " +
               av_get_pix_fmt_name(f.format);
    }
    if (IsHdrTransfer(ix->transfer)) return "it is HDR, which is always encoded";
    // FrameFitter sets the colour from this same call on the frames it fits, so copied and encoded
    // frames agree in all four tags.
    const ColourSpace c = ColourForFormat(f.format, f.colour);
    if (ix->matrix != c.matrix || ix->range != c.range || ix->primaries != c.primaries || ix->transfer != c.transfer)
        return "its colour tags (" + ColourText(ix->matrix, ix->range, ix->primaries, ix->transfer) +
               ") are not the output's (" + ColourText(c.matrix, c.range, c.primaries, c.transfer) + ")";
    if (ix->fieldOrder != AV_FIELD_UNKNOWN && ix->fieldOrder != AV_FIELD_PROGRESSIVE) return "it is interlaced";
    if (!ix->problem.empty()) return ix->problem;
    return "";
}

std::string OpenKeyframes(const ClipIndex& ix, int from, int to) {
    for (int p = from; p < to; ++p)
        if (ix.packets[static_cast<size_t>(p)].cleanKey && !ix.CleanCut(p))
            return " (its keyframes there start open GOPs: pictures after them in the file show before them and "
                   "refer back)";
    return "";
}

std::string FrameAtText(int frame, double fps) {
    return SecondsText(frame / fps) + " (frame " + std::to_string(frame) + ")";
}

CopyPlan PlanCopy(const std::vector<InputFacts>& inputs, const TransitionSettings& s, const JobPlan& plan) {
    CopyPlan copy;
    const Timeline& t = plan.timeline;
    // Until a cut is found, the encoded range [aEnd, bFrom) is the whole output; the early returns
    // below rely on this.
    copy.aEnd = 0;
    copy.bFrom = t.total();
    if (s.copy == CopyMode::Never) {
        Inform("video encoded throughout (--copy never)");
        return copy;
    }
    const InputFacts& a = inputs[0];
    const InputFacts& b = inputs[1];
    // With B starting at output frame 100, a roll of 25 frames and B 100 frames long, lead is 100,
    // n 25 and tail 75. If A's last clean cut is at 96 and B's first after the roll at 30, then
    // aEnd is 96, bCut 30 and bFrom 130, and the 34 frames from 96 to 129 are encoded.
    struct {
        int lead, n, tail;
    } pair{t.inputs[1].first, t.RollSegment(0).frames, t.inputs[1].frames - t.RollSegment(0).frames};
    copy.lead = pair.lead;
    copy.bCut = pair.n + pair.tail;
    // Under Always the first refusal throws and ends the planning; otherwise the user is told and
    // the caller goes on with that clip encoded.
    auto refuse = [&](const std::string& name, const std::string& why) {
        if (s.copy == CopyMode::Always) throw UserError("--copy always: " + name + ": cannot be copied: " + why);
        Inform(name + ": video encoded: " + why);
    };
    const std::string outputProblem = CopyOutputProblem(plan);
    if (!outputProblem.empty()) {
        refuse(a.name, outputProblem);
        refuse(b.name, outputProblem);
        return copy;
    }

    // A picture is not indexed, and CopyClipProblem turns it away before it looks at the null
    // index. `why` is left empty exactly when an index is returned.
    auto index = [&](const InputFacts& in, std::string& why) -> std::unique_ptr<ClipIndex> {
        std::string codecName;
        std::unique_ptr<ClipIndex> ix;
        if (!in.still) ix = ReadClipIndex(in.name, s.input, t.rate, codecName);
        why = CopyClipProblem(in, ix.get(), codecName, plan);
        return why.empty() ? std::move(ix) : nullptr;
    };

    // A: copied up to its last clean cut at or before the roll's start.
    std::string why;
    copy.a = index(a, why);
    if (copy.a) {
        // The search goes backwards: frames after an earlier cut can still be encoded, but a copy
        // running past the roll's start would show A unrolled.
        int cut = std::min(pair.lead, copy.a->frames());
        while (cut > 0 && !copy.a->CleanCut(cut)) --cut;
        if (cut == 0) {
            why = "it has no keyframe before the roll's start at " + FrameAtText(pair.lead, t.fps) + " but its first" +
                  OpenKeyframes(*copy.a, 1, std::min(pair.lead, copy.a->frames()));
            copy.a.reset();
        } else {
            copy.aEnd = cut;
        }
    }
    if (!copy.a) refuse(a.name, why);

    // B: copied from its first clean cut at or after the roll's end.
    copy.b = index(b, why);
    if (copy.b) {
        const int frames = pair.n + pair.tail;
        int cut = pair.n;
        while (cut < frames && !copy.b->CleanCut(cut)) ++cut;
        // Both clips' parameter sets end up in one stream, so B's ids are moved off A's. This
        // needs A's outcome settled first, and is skipped when A is encoded.
        const std::string clash = copy.a ? MoveClashingIds(*copy.a, *copy.b) : "";
        // The copy ends at lead plus B's indexed frame count, which is the output's end only when
        // that count is n + tail.
        if (copy.b->frames() != frames) {
            why = "it has " + std::to_string(copy.b->frames()) + " frames where its length gives " + std::to_string(frames);
            copy.b.reset();
        } else if (cut >= frames) {
            why = "it has no keyframe after the roll's end at " + FrameAtText(pair.n, t.fps) +
                  OpenKeyframes(*copy.b, std::min(pair.n, copy.b->frames()), copy.b->frames());
            copy.b.reset();
        } else if (!clash.empty()) {
            why = clash;
            copy.b.reset();
        } else {
            copy.bCut = cut;
            copy.bFrom = pair.lead + cut;
        }
    }
    if (!copy.b) refuse(b.name, why);

    if (!copy.a && !copy.b) return copy;
    std::vector<const ClipIndex*> copied;
    int delay = 0;
    if (copy.a) {
        copied.push_back(copy.a.get());
        // One delay serves the whole output, so it is the larger of the copied stretches' reorder
        // depths.
        delay = std::max(delay, copy.a->ReorderDepth(0, copy.aEnd));
        Inform(a.name + ": video copied up to " + FrameAtText(copy.aEnd, t.fps) + ", encoded from that keyframe on");
    }
    if (copy.b) {
        copied.push_back(copy.b.get());
        delay = std::max(delay, copy.b->ReorderDepth(copy.bCut, copy.b->frames()));
        std::string moves;
        for (int kind = 0; kind < 3; ++kind)
            for (const auto& [from, to] : copy.b->ids.of(kind))
                moves += std::string(moves.empty() ? "" : ", ") + (kind == 0 ? "VPS " : kind == 1 ? "SPS " : "PPS ") +
                         std::to_string(from) + " to " + std::to_string(to);
        Inform(b.name + ": video encoded up to its keyframe at " + FrameAtText(copy.bCut, t.fps) + ", copied from there on" +
               (moves.empty() ? "" : " (its parameter sets moved beside " + a.name + "'s: " + moves + ")"));
    }
    // Either codec will do, as both clips passed the same codec check. The pointers in `copied`
    // still hold once the plan is returned, because that moves the owning unique_ptrs and not the
    // indices.
    copy.splice = std::make_shared<StreamSplice>(copy.a ? copy.a->codec : copy.b->codec, copied, delay);
    return copy;
}

SoundAlongside::SoundAlongside(JobOutputs& job, double seconds)
    : job_(job), mix_(std::move(job.mix)), seconds_(seconds) {
    thread_ = std::thread([this] { Run(); });
}

SoundAlongside::~SoundAlongside() {
    // Run looks at quit_ only between steps, so the join can wait for the step under way. The mix
    // goes back to the job after the join, when the thread no longer uses it.
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    job_.mix = std::move(mix_);
}

// A second of sound at a time, so that a stop is seen soon.
void SoundAlongside::Run() {
    try {
        // For 2.5 seconds the steps are 1, 2 and then -1 in place of 3, as 3 reaches the length.
        for (double until = 1; !quit_; until += 1) {
            const bool last = until >= seconds_;
            mix_->WriteUntil(last ? -1 : until, job_.soundWriters);
            if (last) return;
        }
    } catch (...) {
        // An exception leaving a thread's function would end the program, so it is kept for Finish
        // to rethrow.
        error_ = std::current_exception();
    }
}

// To be called once, as joining a second time throws. If it is not called, the destructor drops
// the error.
void SoundAlongside::Finish() {
    thread_.join();
    if (error_) std::rethrow_exception(error_);
}

void WriteCopiedStart(const CopyPlan& copy, const TransitionSettings& s, JobOutputs& job, ProgressBar& bar) {
    if (!copy.a) return;
    MediaOutput& out = *job.writers[0];
    CopyPackets(
        *copy.a, s.input, 0, copy.aEnd, 0, *copy.splice, [&](AVPacket* p) { out.WriteCopiedVideo(p); },
        [&](int done) {
            bar.Update(done);
        });
}

void WriteCopiedEnd(const CopyPlan& copy, const TransitionSettings& s, const JobPlan& plan, JobOutputs& job,
                    ProgressBar& bar, SoundAlongside* sound) {
    const Timeline& t = plan.timeline;
    if (copy.b) {
        MediaOutput& out = *job.writers[0];
        // The encoder can hold frames back, so the count is complete only after this flush. In
        // PlanCopy's example written() must then be 130: 96 copied and 34 encoded.
        out.FinishVideo();
        if (copy.splice->written() != copy.bFrom)
            throw UserError(out.path() + ": the encoder gave " + std::to_string(copy.splice->written() - copy.aEnd) +
                            " frames where " + std::to_string(copy.bFrom - copy.aEnd) + " were sent");
        // B's frame f shows at lead + f, so the first frame copied, bCut, lands on bFrom.
        CopyPackets(
            *copy.b, s.input, copy.bCut, copy.b->frames(), copy.lead, *copy.splice,
            [&](AVPacket* p) { out.WriteCopiedVideo(p); },
            [&](int done) {
                bar.Update(std::min(copy.bFrom + done, t.total() - 1));
            });
    }
    // Outside the test for B, as the sound has to be finished even when only A was copied.
    if (sound) sound->Finish();
}
