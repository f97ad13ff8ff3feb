#include "transition.h"

#include <math.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "contact_sheet.h"
#include "errors.h"
#include "hdr_output.h"
#include "media_output.h"
#include "messages.h"
#include "output_lane.h"
#include "progress_bar.h"
#include "render/roll_frame.h"
#include "same_file.h"
#include "sound_mix.h"
#include "stop_signals.h"
#include "transfer_conversion.h"
#include "worker_pool.h"

int TransitionFrameCount(double seconds, double fps) {
    const double n = std::round(seconds * fps);
    return n < 2 ? 2 : static_cast<int>(std::min(n, 1e7));
}

namespace {

std::string Seconds(double s) {
    std::ostringstream out;
    out << s << " s";
    return out.str();
}

// Where the output's frames come from: `lead` frames of A, the `n` frames
// of the roll, then `tail` frames of B.
struct Timeline {
    AVRational rate{25, 1};
    double fps = 25;
    int lead = 0, n = 2, tail = 0;
    int total() const { return lead + n + tail; }
};

Timeline PlanTimeline(const FrameSource& a, const FrameSource& b, const TransitionSettings& s) {
    if (s.offset && a.still() && b.still())
        throw UserError("--offset: " + a.name() + " and " + b.name() +
                        " are both pictures, so the output is the transition alone; leave --offset out");
    // A clip must hold the whole roll: past its end it would only freeze.
    const double tolerance = 1e-3;
    if (!a.still() && a.duration() > 0) {
        if (s.offset && *s.offset >= a.duration())
            throw UserError("--offset " + Seconds(*s.offset) + ": lies beyond the end of " + a.name() +
                            ", which lasts " + Seconds(a.duration()));
        if (!s.offset && s.duration > a.duration() + tolerance)
            throw UserError("--duration " + Seconds(s.duration) + ": " + a.name() + " lasts only " +
                            Seconds(a.duration()) + ", less than the roll");
        if (s.offset && *s.offset + s.duration > a.duration() + tolerance)
            throw UserError("--offset " + Seconds(*s.offset) + " and --duration " + Seconds(s.duration) +
                            ": the roll would run past the end of " + a.name() + ", which lasts " +
                            Seconds(a.duration()));
    }
    if (!b.still() && b.duration() > 0 && s.duration > b.duration() + tolerance)
        throw UserError("--duration " + Seconds(s.duration) + ": " + b.name() + " lasts only " +
                        Seconds(b.duration()) + ", less than the roll");

    Timeline t;
    // An animated picture plays at its own pace inside 25 to 50 frames a
    // second (GIFs run at 2 or 10 frames a second, or an uneven pace read as
    // 100): its own rate would make the roll a cut.
    auto rateOf = [](const FrameSource& in) {
        const AVRational r = in.frameRate();
        if (!in.animatedPicture()) return r;
        return av_q2d(r) < 25 ? AVRational{25, 1} : av_q2d(r) > 50 ? AVRational{50, 1} : r;
    };
    t.rate = s.fps ? av_make_q(s.fps->num, s.fps->den) : !a.still() ? rateOf(a) : !b.still() ? rateOf(b) : AVRational{25, 1};
    t.fps = av_q2d(t.rate);
    t.n = TransitionFrameCount(s.duration, t.fps);
    const double offset = s.offset ? *s.offset : (a.still() ? 0.0 : std::max(0.0, a.duration() - s.duration));
    t.lead = a.still() && b.still() ? 0 : static_cast<int>(std::lround(offset * t.fps));
    t.tail = b.still() ? 0 : std::max(0, static_cast<int>(std::lround(b.duration() * t.fps)) - t.n);
    // At a low rate the roll's frames (two at the least, on the output's
    // frame grid) can reach past a clip's end: the default roll is moved
    // back to end by A's end; otherwise the rate is what does not fit, and
    // the message says so.
    auto pastEnd = [&](const FrameSource& c, int lastFrame) {
        return !c.still() && c.duration() > 0 && lastFrame / t.fps > c.duration() + tolerance;
    };
    auto tooFew = [&](const FrameSource& c, const std::string& where) {
        std::ostringstream rate;
        rate << t.fps;
        return UserError("--fps " + rate.str() + ": the roll is " + std::to_string(t.n) +
                         " frames at this rate (" + Seconds(t.n / t.fps) + "), more than " + c.name() + " holds" +
                         where + "; use a higher --fps");
    };
    if (pastEnd(a, t.lead + t.n - 1)) {
        const int most = static_cast<int>(std::floor((a.duration() + tolerance) * t.fps)) - (t.n - 1);
        if (s.offset || most < 0) throw tooFew(a, s.offset ? " after the offset" : "");
        t.lead = most;
    }
    if (pastEnd(b, t.n - 1)) throw tooFew(b, "");
    return t;
}

// The colour a video output is written in: A's; B's when A is a picture and
// B a clip; for two pictures the standard for the size (BT.709 for HD,
// BT.601 below), limited range.
ColourSpace ChooseColour(const FrameSource& a, const FrameSource& b, int width, int height) {
    if (!a.still() && a.colour().matrix != AVCOL_SPC_RGB) return a.colour();
    if (!b.still() && b.colour().matrix != AVCOL_SPC_RGB) return b.colour();
    return DefaultVideoColour(width, height);
}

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

void RefuseInputs(const std::string& output, const FrameSource& a, const FrameSource& b) {
    for (const FrameSource* in : {&a, &b})
        if (SameFile(output, in->name()))
            throw UserError(output + ": is the input " + in->name() + "; choose another output name");
}

void RefuseSequenceInputs(const std::string& pattern, int frames, const FrameSource& a, const FrameSource& b) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(pattern).parent_path();
    const std::string name = fs::path(pattern).filename().string();
    for (const FrameSource* in : {&a, &b}) {
        const fs::path p(in->name());
        if (!SameFile(p.parent_path().empty() ? "." : p.parent_path().string(), dir.empty() ? "." : dir.string()))
            continue;
        for (int k = 0; k < frames; ++k)
            if (SequenceFileName(name, k) == p.filename().string())
                throw UserError(pattern + ": frame " + std::to_string(k) + " would overwrite the input " + in->name());
    }
}

// Every frame file a sequence would write, checked before any work.
void RefuseExistingFrames(const std::string& pattern, int frames) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(pattern).parent_path();
    const std::string name = fs::path(pattern).filename().string();
    std::error_code ec;
    for (int k = 0; k < frames; ++k) {
        const fs::path file = dir / SequenceFileName(name, k);
        if (fs::exists(fs::symlink_status(file, ec)))
            throw UserError(file.string() + ": already exists (use -y to overwrite)");
    }
}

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

// The contact sheet's frames, taken from an HDR output's pictures, tone
// mapped as untagged pictures of HDR are.
void ToSdr(std::vector<Picture>& frames, const ColourSpace& colour) {
    if (frames.empty() || !IsHdrTransfer(colour.transfer)) return;
    FrameFormat sdr;
    sdr.width = sdr.fitWidth = frames[0].width;
    sdr.height = sdr.fitHeight = frames[0].height;
    sdr.format = AV_PIX_FMT_BGR24;
    sdr.colour = ColourSpace{AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1};
    PictureShape shape;
    shape.width = sdr.width;
    shape.height = sdr.height;
    FrameFitter fitter("the contact sheet", shape, ColourForFormat(AV_PIX_FMT_BGR24, colour), sdr);
    RgbConverter rgb(sdr);
    for (Picture& p : frames) {
        PictureSource source("the contact sheet", p);
        rgb.ToPicture(fitter.Fit(source.FrameAt(0)), p);
    }
}

}  // namespace

void CheckSettings(const TransitionSettings& s) {
    if (!(s.duration > 0) || !std::isfinite(s.duration))
        throw UsageError("--duration " + Seconds(s.duration) + ": the transition must last more than 0 seconds");
    if (s.offset && (!(*s.offset >= 0) || !std::isfinite(*s.offset)))
        throw UsageError("--offset " + Seconds(*s.offset) + ": must be 0 or more");
    if (s.fps && (s.fps->num <= 0 || s.fps->den <= 0 || av_q2d(*s.fps) > 1000))
        throw UsageError("--fps " + std::to_string(s.fps->num) + "/" + std::to_string(s.fps->den) +
                         ": must be above 0 and at most 1000");
    if (s.jobs < 0 || s.jobs > kMostJobs)
        throw UsageError("--jobs " + std::to_string(s.jobs) + ": must be 0 to " + std::to_string(kMostJobs) +
                         " (0: one per core)");
}

TransitionResult RenderTransition(FrameSource& a, FrameSource& b, const TransitionSettings& s,
                                  const ModuleHost& module, const std::vector<PlannedOutput>& outputs,
                                  const std::string& sheet) {
    CheckSettings(s);
    const Timeline t = PlanTimeline(a, b, s);
    const int threads = s.jobs > 0 ? s.jobs : std::max(1, av_cpu_count());
    TransitionResult result;
    result.transitionFrames = t.n;
    result.frames = t.total();
    result.frameRate = t.rate;

    // The frame: --size, or A as shown (turned, with its pixel shape).
    const int fitWidth = s.size ? s.size->first : a.shape().shownWidth();
    const int fitHeight = s.size ? s.size->second : a.shape().shownHeight();
    const AVRational sar = s.size && (fitWidth != a.shape().shownWidth() || fitHeight != a.shape().shownHeight())
                               ? AVRational{1, 1}
                               : SquareIfUnknown(a.shape().shownSar());
    const Region region = s.region ? *s.region : Region{0, 0, fitWidth, fitHeight};
    if (region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0 ||
        region.x + static_cast<int64_t>(region.width) > fitWidth ||
        region.y + static_cast<int64_t>(region.height) > fitHeight) {
        std::ostringstream m;
        m << "--region " << region.x << "," << region.y << "," << region.width << "," << region.height
          << ": must lie inside the " << fitWidth << "x" << fitHeight << " frame";
        throw UsageError(m.str());
    }

    // Every output's frame before any is opened: bad names and regions fail
    // before the work.
    struct Planned {
        const PlannedOutput* output;
        FrameFormat format;
    };
    std::vector<Planned> plans;
    const ColourSpace colour = ChooseColour(a, b, fitWidth, fitHeight);
    // HDR pictures change an output's usual encoder and depth.
    std::vector<PlannedOutput> forColour;
    forColour.reserve(outputs.size());
    for (const PlannedOutput& out : outputs) forColour.push_back(PlanForColour(out, colour, a.hdrMetadata()));
    for (const PlannedOutput& out : forColour) {
        if (out.kind() == OutputKind::Sequence) {
            RefuseSequenceInputs(out.path, t.total(), a, b);
            if (!s.overwrite) RefuseExistingFrames(out.path, t.total());
        } else if (out.destination == Destination::File) {
            RefuseInputs(out.path, a, b);
        }
        CheckDestination(out, s.overwrite);
        FrameFormat f = FrameFormatFor(out, fitWidth, fitHeight, sar, colour);
        f.background = s.background;
        const std::string tooLarge = FrameSizeProblem(out, f.width, f.height);
        if (!tooLarge.empty())
            throw UserError(s.size ? tooLarge
                                   : a.name() + " sets the output's frame (" + std::to_string(fitWidth) + "x" +
                                         std::to_string(fitHeight) + "); " + tooLarge);
        RegionInFrame(region, f);
        plans.push_back({&out, f});
    }
    if (!sheet.empty()) {
        PlanSheet(sheet, outputs);
        RefuseInputs(sheet, a, b);
        CheckDestination(PlanOutput(sheet), s.overwrite);
    }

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

    std::vector<std::unique_ptr<MediaOutput>> writers;
    std::vector<MediaOutput*> soundWriters;
    std::vector<std::unique_ptr<OutputLane>> lanes;
    for (const Planned& p : plans) {
        writers.push_back(std::make_unique<MediaOutput>(*p.output, p.format, t.rate,
                                                        p.output->takesSound() ? sound : std::nullopt, s.overwrite));
        if (writers.back()->hasSound()) soundWriters.push_back(writers.back().get());
        OutputLane* lane = nullptr;
        for (auto& l : lanes)
            if (l->format().format == p.format.format && l->format().width == p.format.width &&
                l->format().height == p.format.height && l->format().colour == p.format.colour &&
                av_cmp_q(l->format().sar, p.format.sar) == 0)
                lane = l.get();
        if (!lane) {
            lanes.push_back(std::make_unique<OutputLane>(p.format, a, b, region, s.jobs));
            lane = lanes.back().get();
        }
        lane->AddWriter(writers.back().get());
    }
    result.width = lanes.empty() ? fitWidth : lanes[0]->format().width;
    result.height = lanes.empty() ? fitHeight : lanes[0]->format().height;

    std::unique_ptr<SoundMix> mix;
    if (sound && !soundWriters.empty()) {
        // A's sound to the end of the roll, B's from its start: they
        // overlap over the roll.
        const int64_t fadeStart = SamplesIn(t.lead / t.fps, sound->sampleRate);
        const int64_t aEnd = SamplesIn((t.lead + t.n) / t.fps, sound->sampleRate);
        const int64_t total = SamplesIn(t.total() / t.fps, sound->sampleRate);
        parts[0].videoStart = a.startSeconds();
        parts[0].samples = aEnd;
        parts[1].videoStart = b.startSeconds();
        parts[1].samples = total - fadeStart;
        mix = std::make_unique<SoundMix>(*sound, std::move(parts[0]), std::move(parts[1]), aEnd - fadeStart);
        result.sound = true;
    }

    // The contact sheet's frames come from the lane nearest the module's RGB.
    size_t sheetLane = 0;
    for (size_t l = 0; l < lanes.size(); ++l)
        if (lanes[l]->format().format == AV_PIX_FMT_BGR24) sheetLane = l;
    const std::vector<int> sheetIndices = SheetFrameIndices(t.n);
    std::vector<Picture> sheetFrames;
    ProgressBar bar(result.frames, !s.quiet);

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
    const int batchSize = shufflesOnly ? 1 : RollFramesInFlight(lanes, threads);
    struct Slot {
        FramePtr fa, fb;  // the fitted frames, referenced
        int64_t aNumber = -1, bNumber = -1;  // the input frames the pictures were made from
        Picture a, b, out;
        std::unique_ptr<RgbConverter> rgb;
        const AVFrame* frame = nullptr;  // the rolled frame, owned by rgb
    };
    std::vector<std::vector<Slot>> slots(lanes.size());
    for (auto& laneSlots : slots) laneSlots.resize(batchSize);
    WorkerPool pool(threads);
    for (int k = 0; k < result.frames;) {
        ThrowIfStopped();
        if (k < t.lead || k >= t.lead + t.n) {
            const bool ofA = k < t.lead;
            FrameSource& src = ofA ? a : b;
            const AVFrame* decoded = src.FrameAt(ofA ? k / t.fps : (k - t.lead) / t.fps);
            for (auto& lane : lanes) lane->Write(lane->Fitted(ofA ? 0 : 1, src, decoded));
            ++k;
            if (mix) mix->WriteUntil(k / t.fps, soundWriters);
            bar.Update(std::min(k, result.frames - 1));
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
            ModuleLook look = s.look;
            look.colour = ColourRefIn(look.colour, lane.format().colour);
            module.Render(slot.a, slot.b, slot.out, lane.region(), look, RollFrameProgress(k + j - t.lead, t.n));
            slot.frame = slot.rgb->FromPicture(slot.out);
        });
        for (int j = 0; j < count; ++j) {
            for (size_t l = 0; l < lanes.size(); ++l) {
                lanes[l]->Write(slots[l][j].frame);
                slots[l][j].fa.reset();
                slots[l][j].fb.reset();
            }
            const int i = k + j - t.lead;
            if (!sheet.empty() && std::find(sheetIndices.begin(), sheetIndices.end(), i) != sheetIndices.end())
                sheetFrames.push_back(slots[sheetLane][j].out);
            if (mix) mix->WriteUntil((k + j + 1) / t.fps, soundWriters);
        }
        k += count;
        bar.Update(std::min(k, result.frames - 1));
    }
    if (mix) mix->WriteUntil(-1, soundWriters);
    ThrowIfStopped();

    // The encoders still hold frames (x264's look-ahead, say): the bar ends
    // when they are flushed.
    for (auto& w : writers) {
        const std::vector<std::string> files = w->Finish();
        result.files.insert(result.files.end(), files.begin(), files.end());
    }
    bar.Finish();
    if (!sheet.empty()) {
        if (!lanes.empty()) ToSdr(sheetFrames, lanes[sheetLane]->format().colour);
        WritePng(sheet, ContactSheet(sheetFrames, 320), s.overwrite);
        result.files.push_back(sheet);
    }
    return result;
}
