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

// The input a video output's colour comes from: the first clip that is
// not RGB; none (the inputs' count) when there is none.
size_t ColourInput(const std::vector<InputFacts>& inputs) {
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!inputs[i].still && inputs[i].colour.matrix != AVCOL_SPC_RGB) return i;
    return inputs.size();
}

void RefuseInputs(const std::string& output, const std::vector<InputFacts>& inputs) {
    for (const InputFacts& in : inputs)
        if (SameFile(output, in.name))
            throw UserError(output + ": is the input " + in.name + "; choose another output name");
}

void RefuseSequenceInputs(const std::string& pattern, int frames, const std::vector<InputFacts>& inputs) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(pattern).parent_path();
    const std::string name = fs::path(pattern).filename().string();
    for (const InputFacts& in : inputs) {
        const fs::path p(in.name);
        if (!SameFile(p.parent_path().empty() ? "." : p.parent_path().string(), dir.empty() ? "." : dir.string()))
            continue;
        for (int k = 0; k < frames; ++k)
            if (SequenceFileName(name, k) == p.filename().string())
                throw UserError(pattern + ": frame " + std::to_string(k) + " would overwrite the input " + in.name);
    }
}

// The first picture's shape as large as fits in the pictures' frame (not
// made larger), in even sizes when it has to shrink.
std::pair<int, int> PictureFrame(const PictureShape& shape) {
    const int w = shape.shownWidth(), h = shape.shownHeight();
    if (w <= kPictureFrameWidth && h <= kPictureFrameHeight) return {w, h};
    const double scale = std::min(double(kPictureFrameWidth) / w, double(kPictureFrameHeight) / h);
    auto even = [&](int side) { return std::max(2, 2 * static_cast<int>(std::lround(side * scale / 2))); };
    return {std::min(kPictureFrameWidth, even(w)), std::min(kPictureFrameHeight, even(h))};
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

JobPlan PlanJob(const std::vector<InputFacts>& inputs, const TransitionSettings& s,
                const std::vector<PlannedOutput>& outputs, const std::string& sheet) {
    CheckSettings(s);
    JobPlan plan;
    plan.timeline = PlanTimeline(inputs, s);
    const Timeline& t = plan.timeline;
    plan.threads = s.jobs > 0 ? s.jobs : std::max(1, av_cpu_count());

    // The frame: --size, or the first clip's (else animated picture's) as
    // shown (turned, with its pixel shape), or the first picture's fitted in
    // the pictures' frame.
    plan.frameInput = LeadingInput(inputs);
    const InputFacts& a = inputs[plan.frameInput];
    const std::pair<int, int> shown =
        a.still ? PictureFrame(a.shape) : std::make_pair(a.shape.shownWidth(), a.shape.shownHeight());
    const int fitWidth = s.size ? s.size->first : shown.first;
    const int fitHeight = s.size ? s.size->second : shown.second;
    plan.fitWidth = fitWidth;
    plan.fitHeight = fitHeight;
    const AVRational sar = fitWidth != a.shape.shownWidth() || fitHeight != a.shape.shownHeight()
                               ? AVRational{1, 1}
                               : SquareIfUnknown(a.shape.shownSar());
    const Region region = s.region ? *s.region : Region{0, 0, fitWidth, fitHeight};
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
    // The colour: the first clip's (but RGB); for pictures alone the
    // standard for the size (BT.709 for HD, BT.601 below), limited range.
    const size_t colourInput = ColourInput(inputs);
    const ColourSpace colour =
        colourInput < inputs.size() ? inputs[colourInput].colour : DefaultVideoColour(fitWidth, fitHeight);
    const HdrMetadata hdr = colourInput < inputs.size() ? inputs[colourInput].hdr : inputs[0].hdr;
    // HDR pictures change an output's usual encoder and depth.
    std::vector<PlannedOutput> forColour;
    forColour.reserve(outputs.size());
    for (const PlannedOutput& out : outputs) forColour.push_back(PlanForColour(out, colour, hdr));
    for (const PlannedOutput& out : forColour) {
        if (out.kind() == OutputKind::Sequence) {
            RefuseSequenceInputs(out.path, t.total(), inputs);
            if (!s.overwrite) RefuseExistingFrames(out.path, t.total());
        } else if (out.destination == Destination::File) {
            RefuseInputs(out.path, inputs);
            if (!s.music.empty() && SameFile(out.path, s.music))
                throw UserError(out.path + ": is the --audio track " + s.music + "; choose another output name");
        }
        CheckDestination(out, s.overwrite);
        FrameFormat f = FrameFormatFor(out, fitWidth, fitHeight, sar, colour);
        f.background = s.background;
        const std::string tooLarge = FrameSizeProblem(out, f.width, f.height);
        if (!tooLarge.empty())
            throw UserError(s.size ? tooLarge
                                   : a.name + " sets the output's frame (" + std::to_string(fitWidth) + "x" +
                                         std::to_string(fitHeight) + "); " + tooLarge);
        RegionInFrame(region, f);
        plan.outputs.push_back({out, f});
    }
    if (!sheet.empty()) {
        PlanSheet(sheet, outputs);
        RefuseInputs(sheet, inputs);
        CheckDestination(PlanOutput(sheet), s.overwrite);
    }
    return plan;
}
