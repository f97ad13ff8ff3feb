#include "output_lane.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>

FrameFormat FrameFormatFor(const std::string& path, const OutputTarget& target, const std::string& pixFmt,
                           int fitWidth, int fitHeight, AVRational sar, const ColourSpace& colour) {
    FrameFormat f;
    f.format = WorkingFormatFor(EncoderFormatFor(path, target, pixFmt));
    f.fitWidth = fitWidth;
    f.fitHeight = fitHeight;
    // 4:2:0 and 4:2:2 need whole chroma samples: an odd last column or row
    // is dropped.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f.format);
    f.width = d->log2_chroma_w ? fitWidth & ~1 : fitWidth;
    f.height = d->log2_chroma_h ? fitHeight & ~1 : fitHeight;
    if (f.width < 1 || f.height < 1) throw UserError(path + ": the frame is too small for this format");
    f.sar = target.kind == OutputKind::Video ? sar : AVRational{1, 1};
    f.colour = target.encoder == "mjpeg"
                   ? ColourSpace{AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1}
                   : ColourForFormat(f.format, colour);
    return f;
}

OutputLane::OutputLane(const FrameFormat& format, const FrameSource& a, const FrameSource& b, const Region& region,
                       int threads)
    : format_(format), region_(region) {
    inputs_[0].fitter = std::make_unique<FrameFitter>(a.name(), a.shape(), a.colour(), format, threads);
    inputs_[1].fitter = std::make_unique<FrameFitter>(b.name(), b.shape(), b.colour(), format, threads);
    region_.width = std::min(region.width, format.width - region.x);
    region_.height = std::min(region.height, format.height - region.y);
    if (region_.width < 1 || region_.height < 1) region_ = Region{0, 0, format.width, format.height};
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
