/*
 * Settles the exact size, pixel shape and colour an output's frames are written in, then carries
 * each input's decoded frames through a fitter into that format and on to the writers. The result
 * of FrameFormatFor is what an OutputLane is built with, and the lane trims its region to it once,
 * on construction. Bind must come before Fitted for the same input, since Fitted uses the fitter
 * without a check. The frame last fitted is kept per input, so Bind and Fitted share that state.
 */
#include "output_lane.h"

#include "errors.h"
#include "transfer_conversion.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <sstream>

FrameFormat FrameFormatFor(const PlannedOutput& output, int fitWidth, int fitHeight, AVRational sar,
                           const ColourSpace& colour) {
    FrameFormat f;
    f.format = WorkingFormatFor(output.pixFmt);
    f.fitWidth = fitWidth;
    f.fitHeight = fitHeight;
    // 4:2:0 and 4:2:2 need whole chroma samples: an odd last column or row
    // is dropped.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f.format);
    // Clearing the lowest bit rounds down to even: 1921 becomes 1920, and 1 becomes 0, which the
    // check below refuses. 4:2:2 halves the chroma across alone, so there an odd height stays.
    f.width = d->log2_chroma_w ? fitWidth & ~1 : fitWidth;
    f.height = d->log2_chroma_h ? fitHeight & ~1 : fitHeight;
    if (f.width < 1 || f.height < 1) throw UserError(output.name() + ": the frame is too small for this format");
    const bool video = output.kind() == OutputKind::Video || output.kind() == OutputKind::Null;
    f.sar = video ? sar : AVRational{1, 1};
    f.colour = output.encoder->colour == ColourTags::Jpeg
                   ? ColourSpace{AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1}
                   : ColourForFormat(f.format, colour);
    // Untagged pictures are read as sRGB: HDR is tone mapped into them.
    if (output.encoder->colour == ColourTags::Untagged && IsHdrTransfer(colour.transfer)) {
        // The test reads the source's transfer, while the matrix and range that ColourForFormat
        // chose are left as they are.
        f.colour.primaries = AVCOL_PRI_BT709;
        f.colour.transfer = AVCOL_TRC_IEC61966_2_1;
    }
    return f;
}

OutputLane::OutputLane(const FrameFormat& format, const Region& region)
    : format_(format), region_(RegionInFrame(region, format)) {}

void OutputLane::Bind(int which, const FrameSource& source, int threads) {
    Input& in = inputs_[which];
    // Clearing the kept frame matters when the new source stands at the same frame number as the
    // old one: Fitted would otherwise hand out the old source's picture.
    in.fitted = nullptr;
    in.fittedNumber = -1;
    // The old fitter is destroyed before the new one is built, so the two are not held in memory
    // together.
    in.fitter.reset();
    in.fitter = std::make_unique<FrameFitter>(source.name(), source.shape(), source.colour(), format_, threads);
}

Region RegionInFrame(const Region& region, const FrameFormat& format) {
    Region r = region;
    // In a frame cut from 1921 to 1920 wide, a region at x 1900 and 21 wide becomes 20 wide; one
    // at x 1920 and 1 wide becomes 0 and is refused.
    r.width = std::min(region.width, format.width - region.x);
    r.height = std::min(region.height, format.height - region.y);
    if (r.width < 1 || r.height < 1) {
        std::ostringstream m;
        m << "--region " << region.x << "," << region.y << "," << region.width << "," << region.height
          << ": lies wholly in the last column or row, which this output drops (its chroma is subsampled): the "
             "frame written is "
          << format.width << "x" << format.height;
        throw UsageError(m.str());
    }
    return r;
}

const AVFrame* OutputLane::Fitted(int which, const FrameSource& source, const AVFrame* decoded) {
    Input& in = inputs_[which];
    if (!in.fitted || in.fittedNumber != source.frameNumber()) {
        in.fitted = in.fitter->Fit(decoded);
        in.fittedNumber = source.frameNumber();
    }
    return in.fitted;
}

void OutputLane::Write(const AVFrame* frame) {
    for (MediaOutput* w : writers_) w->WriteVideo(frame);
}
