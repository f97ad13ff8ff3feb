/*
 * Takes frames of one format to 24-bit BGR pictures and back. The constructor sets up a scaler for
 * each direction, with the matrix and range of the format's colour; ToPicture fills the caller's
 * picture, and FromPicture fills a single frame that the converter owns and reuses. When the
 * format is BGR24 already, no scaler is made and both directions copy rows.
 */
#include "rgb_frames.h"

#include <string.h>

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

RgbConverter::RgbConverter(const FrameFormat& format) : format_(format), frame_(av_frame_alloc()) {
    if (!frame_) throw UserError("out of memory");
    if (format_.format == AV_PIX_FMT_BGR24) return;
    const ColourSpace colour = ColourForFormat(format_.format, format_.colour);
    toRgb_ = Converter(format_.width, format_.height, format_.format, AV_PIX_FMT_BGR24, colour, true);
    fromRgb_ = Converter(format_.width, format_.height, AV_PIX_FMT_BGR24, format_.format, colour, false);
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

const AVFrame* RgbConverter::FromPicture(const Picture& picture) {
    // This ends the life of the frame contents handed out by the last call: a caller that needs
    // them longer must hold its own reference. Size and format have to be set again before
    // av_frame_get_buffer, which allocates from them.
    av_frame_unref(frame_.get());
    frame_->width = format_.width;
    frame_->height = format_.height;
    frame_->format = format_.format;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) throw UserError("out of memory");
    if (!fromRgb_) {
        for (int y = 0; y < format_.height; ++y)
            memcpy(frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0], picture.row(y), 3 * static_cast<size_t>(format_.width));
    } else {
        const uint8_t* src[4] = {picture.bytes.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {static_cast<int>(picture.stride), 0, 0, 0};
        sws_scale(fromRgb_.get(), src, srcStride, 0, format_.height, frame_->data, frame_->linesize);
    }
    // The unref above reset these fields as well, so they are set on every call.
    SetColourFields(frame_.get(), ColourForFormat(format_.format, format_.colour));
    frame_->sample_aspect_ratio = format_.sar;
    return frame_.get();
}
