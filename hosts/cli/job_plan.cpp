/*
 * Works out a whole job and refuses what cannot be done before any output is opened. PlanJob
 * settles the timeline first, because the checks of picture sequences run over its frame count,
 * then the frame the inputs are fitted into and the region inside it. One colour is chosen for the
 * job, each output is planned again for it, and each then passes the name, destination and size
 * checks before it joins the plan. Failures leave as exceptions, so a caller gets a complete plan
 * or none.
 */
#include "job_plan.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "errors.h"
#include "hdr_output.h"
#include "output_lane.h"
#include "same_file.h"

namespace {

// The colour a video output is written in: A's; B's when A is a picture and
// B a clip; for two pictures the standard for the size (BT.709 for HD,
// BT.601 below), limited range.
ColourSpace ChooseColour(const FrameSource& a, const FrameSource& b, int width, int height) {
    // A clip whose matrix is RGB is passed over as a picture is, so B is asked next and the
    // default for the size comes last.
    if (!a.still() && a.colour().matrix != AVCOL_SPC_RGB) return a.colour();
    if (!b.still() && b.colour().matrix != AVCOL_SPC_RGB) return b.colour();
    return DefaultVideoColour(width, height);
}

// Called whatever --overwrite says: permission to replace a file does not extend to the inputs.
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
        // An empty parent path means the current folder, so both sides become "." before they are
        // compared. Frame names matter only for an input in the folder the frames go to.
        if (!SameFile(p.parent_path().empty() ? "." : p.parent_path().string(), dir.empty() ? "." : dir.string()))
            continue;
        // With frame-%04d.png and 50 frames, an input frame-0003.png in that folder is met at k =
        // 3; frame-0050.png is not, as the last frame is 49.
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
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // an existing file.
        if (fs::exists(fs::symlink_status(file, ec)))
            throw UserError(file.string() + ": already exists (use -y to overwrite)");
    }
}

}  // namespace

JobPlan PlanJob(const FrameSource& a, const FrameSource& b, const TransitionSettings& s,
                const std::vector<PlannedOutput>& outputs, const std::string& sheet) {
    CheckSettings(s);
    JobPlan plan;
    plan.timeline = PlanTimeline(a, b, s);
    const Timeline& t = plan.timeline;
    plan.threads = s.jobs > 0 ? s.jobs : std::max(1, av_cpu_count());

    // The frame: --size, or A as shown (turned, with its pixel shape).
    const int fitWidth = s.size ? s.size->first : a.shape().shownWidth();
    const int fitHeight = s.size ? s.size->second : a.shape().shownHeight();
    plan.fitWidth = fitWidth;
    plan.fitHeight = fitHeight;
    // A --size that differs from A's shown size gives square pixels; one that equals it changes
    // nothing, so A's pixel shape is kept.
    const AVRational sar = s.size && (fitWidth != a.shape().shownWidth() || fitHeight != a.shape().shownHeight())
                               ? AVRational{1, 1}
                               : SquareIfUnknown(a.shape().shownSar());
    const Region region = s.region ? *s.region : Region{0, 0, fitWidth, fitHeight};
    // The sums are made in 64 bits: x = 2147483647 with width 1 would overflow an int and could
    // pass as inside the frame.
    if (region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0 ||
        region.x + static_cast<int64_t>(region.width) > fitWidth ||
        region.y + static_cast<int64_t>(region.height) > fitHeight) {
        std::ostringstream m;
        m << "--region " << region.x << "," << region.y << "," << region.width << "," << region.height
          << ": must lie inside the " << fitWidth << "x" << fitHeight << " frame";
        throw UsageError(m.str());
    }
    plan.region = region;

    // Every output's frame before any is opened: bad names and regions fail
    // before the work.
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
        plan.outputs.push_back({out, f});
    }
    if (!sheet.empty()) {
        PlanSheet(sheet, outputs);
        RefuseInputs(sheet, a, b);
        CheckDestination(PlanOutput(sheet), s.overwrite);
    }
    return plan;
}
