#include "transition.h"

#include <math.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <thread>

#include "contact_sheet.h"
#include "media_output.h"
#include "progress_bar.h"

int TransitionFrameCount(double seconds, double fps) {
    const double n = std::round(seconds * fps);
    return n < 2 ? 2 : static_cast<int>(std::min(n, 1e7));
}

float TransitionProgress(int i, int n) { return static_cast<float>(static_cast<double>(i) / (n - 1)); }

namespace {

std::string Seconds(double s) {
    std::ostringstream out;
    out << s << " s";
    return out.str();
}

AVRational RateOf(double fps) { return av_d2q(fps, 100000); }

}  // namespace

TransitionResult RenderTransition(FrameSource& a, FrameSource& b, const TransitionSettings& s,
                                  const ModuleHost& module, const std::vector<std::string>& outputs,
                                  const std::string& sheet) {
    if (!(s.duration > 0) || !std::isfinite(s.duration))
        throw UserError("--duration " + Seconds(s.duration) + ": the transition must last more than 0 seconds");
    if (s.offset && (!(*s.offset >= 0) || !std::isfinite(*s.offset)))
        throw UserError("--offset " + Seconds(*s.offset) + ": must be 0 or more");
    if (s.offset && !a.still() && a.duration() > 0 && *s.offset >= a.duration())
        throw UserError("--offset " + Seconds(*s.offset) + ": lies beyond the end of " + a.name() + ", which lasts " +
                        Seconds(a.duration()));
    if (s.fps && (!(*s.fps > 0) || *s.fps > 1000)) throw UserError("--fps: must be above 0 and at most 1000");
    if (s.jobs < 1) throw UserError("--jobs: must be 1 or more");

    TransitionResult result;
    result.width = s.size ? s.size->first : a.nativeWidth();
    result.height = s.size ? s.size->second : a.nativeHeight();
    const Region region = s.region ? *s.region : Region{0, 0, result.width, result.height};
    if (region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0 ||
        region.x + static_cast<int64_t>(region.width) > result.width ||
        region.y + static_cast<int64_t>(region.height) > result.height) {
        std::ostringstream m;
        m << "--region " << region.x << "," << region.y << "," << region.width << "," << region.height
          << ": must lie inside the " << result.width << "x" << result.height << " frame";
        throw UserError(m.str());
    }
    a.SetOutputSize(result.width, result.height);
    b.SetOutputSize(result.width, result.height);

    result.frameRate = s.fps ? RateOf(*s.fps) : !a.still() ? a.frameRate() : !b.still() ? b.frameRate() : AVRational{25, 1};
    const double fps = av_q2d(result.frameRate);
    const int n = TransitionFrameCount(s.duration, fps);
    const double offset = s.offset ? *s.offset : (a.still() ? 0.0 : std::max(0.0, a.duration() - s.duration));
    const int lead = a.still() && b.still() ? 0 : static_cast<int>(std::lround(offset * fps));
    const int tail = b.still() ? 0 : std::max(0, static_cast<int>(std::lround(b.duration() * fps)) - n);
    result.transitionFrames = n;
    result.frames = lead + n + tail;

    if (!sheet.empty()) CheckPngTarget(sheet, s.overwrite);  // a bad name fails before the work
    std::vector<std::unique_ptr<MediaOutput>> writers;
    for (const std::string& path : outputs)
        writers.push_back(std::make_unique<MediaOutput>(path, result.width, result.height, result.frameRate, s.overwrite));

    const std::vector<int> sheetIndices = SheetFrameIndices(n);
    std::vector<Picture> sheetFrames;
    ProgressBar bar(result.frames, !s.quiet);

    // Frames go out in order; the transition's frames are rendered a batch
    // at a time, one thread per frame of the batch.
    const int batchSize = s.jobs;
    std::vector<Picture> as(batchSize), bs(batchSize), outs(batchSize);
    for (int k = 0; k < result.frames;) {
        if (k < lead || k >= lead + n) {
            const Picture& frame = k < lead ? a.FrameAt(k / fps) : b.FrameAt((k - lead) / fps);
            for (auto& w : writers) w->Write(frame);
            bar.Update(++k);
            continue;
        }
        const int count = std::min(batchSize, lead + n - k);
        for (int j = 0; j < count; ++j) {
            as[j] = a.FrameAt((k + j) / fps);
            bs[j] = b.FrameAt((k + j - lead) / fps);
        }
        auto render = [&](int j) {
            module.Render(as[j], bs[j], outs[j], region, s.look, TransitionProgress(k + j - lead, n));
        };
        if (count == 1) {
            render(0);
        } else {
            std::vector<std::thread> threads;
            for (int j = 0; j < count; ++j) threads.emplace_back(render, j);
            for (auto& t : threads) t.join();
        }
        for (int j = 0; j < count; ++j) {
            for (auto& w : writers) w->Write(outs[j]);
            const int i = k + j - lead;
            if (!sheet.empty() && std::find(sheetIndices.begin(), sheetIndices.end(), i) != sheetIndices.end())
                sheetFrames.push_back(outs[j]);
        }
        k += count;
        bar.Update(k);
    }
    bar.Finish();

    for (auto& w : writers) {
        const std::vector<std::string> files = w->Finish();
        result.files.insert(result.files.end(), files.begin(), files.end());
    }
    if (!sheet.empty()) {
        WritePng(sheet, ContactSheet(sheetFrames, 320), s.overwrite);
        result.files.push_back(sheet);
    }
    return result;
}
