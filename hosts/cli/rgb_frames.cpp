#include "rgb_frames.h"

#include <string.h>

#include <algorithm>
#include <tuple>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "errors.h"

namespace {

// Chroma is repeated on the way to RGB and sampled at the same place on the
// way back, so that the parts of a frame the roll leaves alone come back
// with the chroma they had (a smoother filter would soften it twice).
constexpr int kFlags = SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

SwsPtr Converter(int w, int h, AVPixelFormat from, AVPixelFormat to, const ColourSpace& yuv, bool toRgb) {
    SwsPtr sws(sws_getContext(w, h, from, w, h, to, kFlags, nullptr, nullptr, nullptr));
    if (!sws) throw UserError("cannot convert pictures between RGB and the output's format");
    const int* coefficients = sws_getCoefficients(yuv.matrix);
    const int yuvFull = yuv.range == AVCOL_RANGE_JPEG;
    // The YUV range goes with the source on the way to RGB and with the target on the way back;
    // the RGB side is full range both times. The last three values, 0 and twice 1.0 in 16.16 fixed
    // point, leave brightness, contrast and saturation alone.
    if (toRgb)
        sws_setColorspaceDetails(sws.get(), coefficients, yuvFull, coefficients, 1, 0, 1 << 16, 1 << 16);
    else
        sws_setColorspaceDetails(sws.get(), coefficients, 1, coefficients, yuvFull, 0, 1 << 16, 1 << 16);
    return sws;
}

}  // namespace

// Planar YUV of three planes, one sample of whole bytes per plane and
// pixel (or chroma block): rectangles of whole chroma blocks are copied
// plane by plane, and the conversions above give every chroma block the
// same bytes whether the whole frame or a rectangle of whole blocks holding
// it is converted (the point filters read only the block's own pixels).
bool PlanarYuv(const AVPixFmtDescriptor* d) {
    if (d == nullptr || d->nb_components != 3) return false;
    const uint64_t unwanted = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                              AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_BAYER;
    if (!(d->flags & AV_PIX_FMT_FLAG_PLANAR) || (d->flags & unwanted)) return false;
    for (int c = 0; c < 3; ++c)
        if (d->comp[c].plane != c || d->comp[c].offset != 0 || d->comp[c].shift != 0 || d->comp[c].step < 1 ||
            d->comp[c].step > 2)
            return false;
    return true;
}

RgbConverter::RgbConverter(const FrameFormat& format) : format_(format), frame_(av_frame_alloc()) {
    if (!frame_) throw UserError("out of memory");
    if (format_.format == AV_PIX_FMT_BGR24) return;
    colour_ = ColourForFormat(format_.format, format_.colour);
    toRgb_ = Converter(format_.width, format_.height, format_.format, AV_PIX_FMT_BGR24, colour_, true);
    fromRgb_ = Converter(format_.width, format_.height, AV_PIX_FMT_BGR24, format_.format, colour_, false);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format_.format);
    keeps_ = PlanarYuv(d);
    if (!keeps_) return;
    shiftW_ = d->log2_chroma_w, shiftH_ = d->log2_chroma_h, planes_ = 3;
    for (int c = 0; c < 3; ++c) sampleBytes_[c] = d->comp[c].step;
}

void RgbConverter::ToPicture(const AVFrame* frame, Picture& out) {
    // A picture already of the right size keeps its buffer, as its pixels are written over.
    if (out.width != format_.width || out.height != format_.height) out = Picture::Blank(format_.width, format_.height);
    if (!toRgb_) {
        // Row lengths can differ, so rows are copied one by one: 5 pixels are 15 bytes, padded to
        // 16 in the picture, while the frame has its own linesize.
        for (int y = 0; y < format_.height; ++y)
            memcpy(out.row(y), frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], 3 * static_cast<size_t>(format_.width));
        return;
    }
    uint8_t* dst[4] = {out.bytes.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(out.stride), 0, 0, 0};
    sws_scale(toRgb_.get(), frame->data, frame->linesize, 0, format_.height, dst, dstStride);
}

const AVFrame* RgbConverter::NewFrame() {
    av_frame_unref(frame_.get());
    frame_->width = format_.width;
    frame_->height = format_.height;
    frame_->format = format_.format;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) throw UserError("out of memory");
    return frame_.get();
}

const AVFrame* RgbConverter::FromPicture(const Picture& picture) {
    NewFrame();
    if (!fromRgb_) {
        for (int y = 0; y < format_.height; ++y)
            memcpy(frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0], picture.row(y), 3 * static_cast<size_t>(format_.width));
    } else {
        const uint8_t* src[4] = {picture.bytes.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {static_cast<int>(picture.stride), 0, 0, 0};
        sws_scale(fromRgb_.get(), src, srcStride, 0, format_.height, frame_->data, frame_->linesize);
    }
    SetColourFields(frame_.get(), ColourForFormat(format_.format, format_.colour));
    frame_->sample_aspect_ratio = format_.sar;
    return frame_.get();
}

SwsContext* RgbConverter::RectConverter(int w, int h, bool toRgb) {
    if (w == format_.width && h == format_.height) return toRgb ? toRgb_.get() : fromRgb_.get();
    ++uses_;
    for (Cached& c : cache_)
        if (c.w == w && c.h == h && c.toRgb == toRgb) {
            c.used = uses_;
            return c.sws.get();
        }
    // A roll needs a few sizes at a time; the one unused longest makes room.
    constexpr size_t kKept = 16;
    SwsPtr sws = toRgb ? Converter(w, h, format_.format, AV_PIX_FMT_BGR24, colour_, true)
                       : Converter(w, h, AV_PIX_FMT_BGR24, format_.format, colour_, false);
    if (cache_.size() >= kKept) {
        auto oldest = std::min_element(cache_.begin(), cache_.end(),
                                       [](const Cached& x, const Cached& y) { return x.used < y.used; });
        *oldest = Cached{w, h, toRgb, uses_, std::move(sws)};
        return oldest->sws.get();
    }
    cache_.push_back(Cached{w, h, toRgb, uses_, std::move(sws)});
    return cache_.back().sws.get();
}

void RgbConverter::PlanesAt(uint8_t* const data[], const int linesize[], int x, int y, uint8_t* out[4]) const {
    for (int p = 0; p < 4; ++p) out[p] = nullptr;
    for (int p = 0; p < planes_; ++p) {
        const int sx = p == 0 ? 0 : shiftW_, sy = p == 0 ? 0 : shiftH_;
        out[p] = data[p] + static_cast<ptrdiff_t>(y >> sy) * linesize[p] +
                 static_cast<ptrdiff_t>(x >> sx) * sampleBytes_[p];
    }
}

// The converters can write a row's samples in whole vector widths, past the
// rectangle's end and on into the next row's start (seen with 10-bit
// output): each rectangle is
// converted into scratch space (a few rows taller than the frame, for the
// last row's overrun) and only its own samples are copied on. A converter
// of the rectangle's own size is made for it (or kept from an earlier
// frame): converting a larger rectangle to save making one costs more than
// it saves (bench/roll_yuv_frame_timing, 1080p: 4.5 ms a frame against 3.5).
void RgbConverter::ToPictureRect(const AVFrame* frame, const PixelRect& rect, Picture& out) {
    if (out.width != format_.width || out.height != format_.height) out = Picture::Blank(format_.width, format_.height);
    if (rect.empty()) return;
    if (scratchPicture_.width != format_.width) scratchPicture_ = Picture::Blank(format_.width, format_.height + 4);
    uint8_t* src[4];
    PlanesAt(frame->data, frame->linesize, rect.x, rect.y, src);
    uint8_t* dst[4] = {scratchPicture_.at(rect.x, rect.y), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(scratchPicture_.stride), 0, 0, 0};
    sws_scale(RectConverter(rect.width, rect.height, true), src, frame->linesize, 0, rect.height, dst, dstStride);
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        memcpy(out.at(rect.x, y), scratchPicture_.at(rect.x, y), 3 * static_cast<size_t>(rect.width));
}

void RgbConverter::CopySamples(const AVFrame* from, AVFrame* to, const PixelRect& rect, int planes) const {
    if (rect.empty()) return;
    for (int p = 0; p < planes; ++p) {
        const int sx = p == 0 ? 0 : shiftW_, sy = p == 0 ? 0 : shiftH_;
        // The rectangle starts on a whole chroma block; it may end on half
        // of one, at an odd frame edge.
        const int x0 = rect.x >> sx, x1 = (rect.x + rect.width + (1 << sx) - 1) >> sx;
        const int y0 = rect.y >> sy, y1 = (rect.y + rect.height + (1 << sy) - 1) >> sy;
        const size_t bytes = static_cast<size_t>(x1 - x0) * sampleBytes_[p];
        for (int y = y0; y < y1; ++y)
            memcpy(to->data[p] + static_cast<ptrdiff_t>(y) * to->linesize[p] + static_cast<ptrdiff_t>(x0) * sampleBytes_[p],
                   from->data[p] + static_cast<ptrdiff_t>(y) * from->linesize[p] +
                       static_cast<ptrdiff_t>(x0) * sampleBytes_[p],
                   bytes);
    }
}

const AVFrame* RgbConverter::FromPlan(const AVFrame* a, const AVFrame* b, const Picture& picture,
                                      const RollFramePlan& plan) {
    AVFrame* out = frame_.get();
    NewFrame();
    if (!plan.paint.empty() && !scratchFrame_) {
        scratchFrame_.reset(av_frame_alloc());
        if (!scratchFrame_) throw UserError("out of memory");
        scratchFrame_->width = format_.width;
        scratchFrame_->height = format_.height + 4;
        scratchFrame_->format = format_.format;
        if (av_frame_get_buffer(scratchFrame_.get(), 0) < 0) throw UserError("out of memory");
    }
    for (const PixelRect& r : plan.paint) {
        const uint8_t* src[4] = {picture.bytes.data() + r.y * picture.stride + 3 * static_cast<ptrdiff_t>(r.x),
                                 nullptr, nullptr, nullptr};
        const int srcStride[4] = {static_cast<int>(picture.stride), 0, 0, 0};
        uint8_t* dst[4];
        PlanesAt(scratchFrame_->data, scratchFrame_->linesize, r.x, r.y, dst);
        sws_scale(RectConverter(r.width, r.height, false), src, srcStride, 0, r.height, dst, scratchFrame_->linesize);
        CopySamples(scratchFrame_.get(), out, r, planes_);
    }
    for (const auto& [rects, from] : {std::make_pair(&plan.copyA, a), std::make_pair(&plan.copyB, b)})
        for (const PixelRect& rect : *rects) CopySamples(from, out, rect, planes_);
    for (const auto& [rects, from] : {std::make_pair(&plan.lumaA, a), std::make_pair(&plan.lumaB, b)})
        for (const PixelRect& rect : *rects) CopySamples(from, out, rect, 1);
    SetColourFields(out, colour_);
    out->sample_aspect_ratio = format_.sar;
    return out;
}

const AVFrame* RollKeepingSamples(RgbConverter& rgb, const AVFrame* fa, const AVFrame* fb, Picture& a,
                                  PictureUse aUse, Picture& b, PictureUse bUse, Picture& out, const Region& region,
                                  const ModuleLook& look, float progress, const ModuleHost& module, bool wholeOut) {
    const RollFramePlan plan =
        PlanRollFrame(fa->width, fa->height, rgb.chromaShiftW(), rgb.chromaShiftH(), region, look, progress);
    for (const auto& [frame, picture, use] : {std::make_tuple(fa, &a, aUse), std::make_tuple(fb, &b, bUse)}) {
        if (use == PictureUse::ConvertWhole) rgb.ToPicture(frame, *picture);
        if (use == PictureUse::ConvertReads)
            for (const PixelRect& r : plan.reads) rgb.ToPictureRect(frame, r, *picture);
    }
    if (wholeOut || !plan.paint.empty()) module.Render(a, b, out, region, look, progress);
    return rgb.FromPlan(fa, fb, out, plan);
}
