#include "frame_fitter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

#include <stdio.h>

#include "errors.h"
#include "transfer_conversion.h"

const char* ScaleMatrixName(AVColorSpace matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT709: return "bt709";
        case AVCOL_SPC_FCC: return "fcc";
        case AVCOL_SPC_BT470BG: return "bt470";
        case AVCOL_SPC_SMPTE170M: return "smpte170m";
        case AVCOL_SPC_SMPTE240M: return "smpte240m";
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return "bt2020";
        default: return "bt709";
    }
}

namespace {

const char* RangeName(AVColorRange r) { return r == AVCOL_RANGE_JPEG ? "pc" : "tv"; }

// Primaries worth converting: BT.2020's gamut beside the others'. BT.709's
// and BT.601's (525 and 625 lines) differ too little for players to tell
// them apart, and converting them through the colorspace filter costs
// detail.
bool WideGamut(AVColorPrimaries p) { return p == AVCOL_PRI_BT2020; }
bool ConvertiblePrimaries(AVColorPrimaries p) {
    return p == AVCOL_PRI_BT709 || p == AVCOL_PRI_BT470BG || p == AVCOL_PRI_SMPTE170M || p == AVCOL_PRI_BT2020;
}
bool ConvertibleTransfer(AVColorTransferCharacteristic t) {
    return t == AVCOL_TRC_BT709 || t == AVCOL_TRC_SMPTE170M || t == AVCOL_TRC_BT2020_10 || t == AVCOL_TRC_BT2020_12 ||
           t == AVCOL_TRC_GAMMA28 || t == AVCOL_TRC_IEC61966_2_1;
}
bool ColorspaceFilterFormat(AVPixelFormat f) {
    switch (f) {
        case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUV420P10LE: case AV_PIX_FMT_YUV422P10LE: case AV_PIX_FMT_YUV444P10LE:
        case AV_PIX_FMT_YUV420P12LE: case AV_PIX_FMT_YUV422P12LE: case AV_PIX_FMT_YUV444P12LE:
            return true;
        default:
            return false;
    }
}

// The colorspace filter's name for a format: "yuv420p10" for yuv420p10le.
std::string ColorspaceFormatName(AVPixelFormat f) {
    std::string name = av_get_pix_fmt_name(f);
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "le") == 0) name.resize(name.size() - 2);
    return name;
}

}  // namespace

FrameFitter::FrameFitter(std::string name, const PictureShape& shape, const ColourSpace& colour,
                         const FrameFormat& target, int threads)
    : name_(std::move(name)), shape_(shape), colour_(colour), target_(target),
      flattener_(name_, target.background, colour), swapped_(av_frame_alloc()), scaled_(av_frame_alloc()),
      fitted_(av_frame_alloc()), threads_(threads) {
    if (!scaled_ || !fitted_ || !swapped_) Fail(name_, "out of memory");
}

bool FrameFitter::Matches(const AVFrame* frame) const {
    if (!shape_.upright() || WithoutJpegName(static_cast<AVPixelFormat>(frame->format)) != target_.format) return false;
    if (frame->width != target_.width || frame->height != target_.height) return false;
    if (target_.fitWidth != target_.width || target_.fitHeight != target_.height) return false;
    if (av_cmp_q(SquareIfUnknown(shape_.sar), SquareIfUnknown(target_.sar)) != 0) return false;
    if (NeedsTransferConversion(colour_, ColourForFormat(target_.format, target_.colour))) return false;
    return colour_ == ColourForFormat(target_.format, target_.colour) || (IsRgbFormat(target_.format) && IsRgbFormat(static_cast<AVPixelFormat>(frame->format)));
}

void FrameFitter::Build(const AVFrame* frame) {
    const AVPixelFormat inFormat = WithoutJpegName(static_cast<AVPixelFormat>(frame->format));
    PictureShape shape = shape_;
    shape.width = frame->width;
    shape.height = frame->height;
    box_ = FitInside(shape, target_.fitWidth, target_.fitHeight, target_.sar);
    // Whole chroma samples: the picture starts on an even column and row
    // where the chroma is subsampled.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(target_.format);
    box_.x &= ~((1 << d->log2_chroma_w) - 1);
    box_.y &= ~((1 << d->log2_chroma_h) - 1);
    const FitBox& box = box_;
    const ColourSpace out = ColourForFormat(target_.format, target_.colour);
    bool inRgb = IsRgbFormat(inFormat) || inFormat == AV_PIX_FMT_PAL8;
    const bool outRgb = IsRgbFormat(target_.format);
    const bool transfer = NeedsTransferConversion(colour_, out);

    std::string chain;
    auto add = [&](const std::string& filter) { chain += (chain.empty() ? "" : ",") + filter; };
    if (shape.mirrored) add("hflip");
    if (shape.rotation == 90) add("transpose=clock");
    if (shape.rotation == 270) add("transpose=cclock");
    if (shape.rotation == 180) add("hflip,vflip");
    // Other primaries (BT.2020 beside BT.709, say): the colorspace filter
    // converts them; the matrix and range are then scale's job.
    char text[512];
    if (transfer) {
        // HDR on either side: through linear light to the output's transfer
        // and primaries, in RGB; the matrix and range are then scale's job.
        add(TransferConversionChain(colour_, inRgb, out, PeakNits(frame)));
        inRgb = true;
    } else if (!inRgb && !outRgb && WideGamut(colour_.primaries) != WideGamut(out.primaries) &&
        ConvertiblePrimaries(colour_.primaries) &&
        ConvertiblePrimaries(out.primaries) && ConvertibleTransfer(colour_.transfer) &&
        ConvertibleTransfer(out.transfer) && ColorspaceFilterFormat(inFormat)) {
        // The transfer stays: players treat these SDR curves as one.
        snprintf(text, sizeof text, "colorspace=space=%s:primaries=%s:trc=%s:range=%s:format=%s",
                 av_color_space_name(colour_.matrix), av_color_primaries_name(out.primaries),
                 av_color_transfer_name(colour_.transfer), av_color_range_name(colour_.range),
                 ColorspaceFormatName(inFormat).c_str());
        add(text);
    }
    std::string colourArgs;
    if (!inRgb) colourArgs += std::string(":in_color_matrix=") + ScaleMatrixName(colour_.matrix);
    colourArgs += std::string(":in_range=") + RangeName(inRgb ? AVCOL_RANGE_JPEG : colour_.range);
    if (!outRgb) colourArgs += std::string(":out_color_matrix=") + ScaleMatrixName(out.matrix);
    colourArgs += std::string(":out_range=") + RangeName(out.range);
    // No accurate_rnd: with full chroma it takes swscale's C path, 50 ms a
    // 1080p frame to BGR against 1.3 ms, and against the source pictures it
    // measured no closer (24.2 dB without it, 23.9 dB with, H.264 4:2:0
    // test pictures to RGB).
    snprintf(text, sizeof text, "scale=w=%d:h=%d:flags=bicubic+full_chroma_int+full_chroma_inp%s",
             box.width, box.height, colourArgs.c_str());
    add(text);
    add(std::string("format=pix_fmts=") + av_get_pix_fmt_name(target_.format));

    graph_.reset(avfilter_graph_alloc());
    if (!graph_) Fail(name_, "out of memory");
    // A picture shrunk in height is scaled on one thread: swscale's slice
    // threads spent eight times the work on it for no gain in time (a
    // 1080p B into an SD frame: 20 s of CPU against 2.6 s, the job slower).
    const int rowsIn = shape.rotation == 90 || shape.rotation == 270 ? frame->width : frame->height;
    graph_->nb_threads = box.height < rowsIn ? 1 : threads_;
    const AVRational sar = SquareIfUnknown(shape_.sar);
    snprintf(text, sizeof text, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=%d/%d", frame->width,
             frame->height, inFormat, sar.num, sar.den);
    int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", text, nullptr, graph_.get());
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          graph_.get());
    if (rc >= 0) rc = LinkFilterChain(graph_.get(), source_, sink_, chain);
    if (rc < 0) Fail(name_, "cannot convert its pictures (" + chain + "): " + AvErrorText(rc));
    graphFormat_ = frame->format;
    graphWidth_ = frame->width;
    graphHeight_ = frame->height;
}

void FrameFitter::PlaceOnBlack(const AVFrame* scaled) {
    // Bars of black in the output's own range (FFmpeg's pad filter draws
    // limited-range black whatever the range), the picture in the middle,
    // and whatever falls past the frame (an odd last column or row) left out.
    AVFrame* out = fitted_.get();
    out->width = target_.width;
    out->height = target_.height;
    out->format = target_.format;
    if (av_frame_get_buffer(out, 0) < 0) Fail(name_, "out of memory");
    const ColourSpace colour = ColourForFormat(target_.format, target_.colour);
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i) linesizes[i] = out->linesize[i];
    av_image_fill_black(out->data, linesizes, target_.format, colour.range, out->width, out->height);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(target_.format);
    const int width = std::min(box_.width, target_.width - box_.x), height = std::min(box_.height, target_.height - box_.y);
    for (int plane = 0; plane < 4 && out->data[plane]; ++plane) {
        const bool chroma = (plane == 1 || plane == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        const int sx = chroma ? d->log2_chroma_w : 0, sy = chroma ? d->log2_chroma_h : 0;
        const int bytesPerPixel = av_image_get_linesize(target_.format, 1 << 12, plane) >> (12 - sx);
        const int rows = -((-height) >> sy), columns = -((-width) >> sx);
        av_image_copy_plane(out->data[plane] + static_cast<ptrdiff_t>(box_.y >> sy) * out->linesize[plane] +
                                static_cast<ptrdiff_t>(box_.x >> sx) * bytesPerPixel,
                            out->linesize[plane], scaled->data[plane], scaled->linesize[plane], columns * bytesPerPixel,
                            rows);
    }
}

const AVFrame* FrameFitter::InRgbOrder(const AVFrame* frame) {
    // swscale's fast path from BGR to Y'CbCr comes out about half a code
    // value darker than the one from RGB (a BMP against the same pixels in
    // PNG or TIFF): the bytes are put in RGB order first.
    if (frame->format != AV_PIX_FMT_BGR24 || IsRgbFormat(target_.format)) return frame;
    av_frame_unref(swapped_.get());
    swapped_->format = AV_PIX_FMT_RGB24;
    swapped_->width = frame->width;
    swapped_->height = frame->height;
    if (av_frame_get_buffer(swapped_.get(), 0) < 0 || av_frame_copy_props(swapped_.get(), frame) < 0)
        Fail(name_, "out of memory");
    for (int y = 0; y < frame->height; ++y) {
        const uint8_t* in = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        uint8_t* out = swapped_->data[0] + static_cast<ptrdiff_t>(y) * swapped_->linesize[0];
        for (int x = 0; x < frame->width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
    return swapped_.get();
}

const AVFrame* FrameFitter::Fit(const AVFrame* given) {
    const AVFrame* frame = InRgbOrder(flattener_.Flatten(given));
    const ColourSpace colour =
        frame == given ? colour_ : ColourForFormat(static_cast<AVPixelFormat>(frame->format), colour_);
    if (Matches(frame)) return frame;
    if (!graph_ || graphFormat_ != frame->format || graphWidth_ != frame->width || graphHeight_ != frame->height)
        Build(frame);
    FramePtr in(av_frame_clone(frame));
    if (!in) Fail(name_, "out of memory");
    // The filters read the colour from the frame: give them the filled-in one.
    SetColourFields(in.get(), colour);
    in->format = WithoutJpegName(static_cast<AVPixelFormat>(in->format));
    in->pts = pts_++;
    int rc = av_buffersrc_add_frame_flags(source_, in.get(), 0);
    if (rc < 0) Fail(name_, "cannot convert a picture: " + AvErrorText(rc));
    av_frame_unref(scaled_.get());
    rc = av_buffersink_get_frame(sink_, scaled_.get());
    if (rc < 0) Fail(name_, "cannot convert a picture: " + AvErrorText(rc));
    av_frame_unref(fitted_.get());
    if (box_.x == 0 && box_.y == 0 && box_.width == target_.width && box_.height == target_.height) {
        av_frame_move_ref(fitted_.get(), scaled_.get());
    } else {
        PlaceOnBlack(scaled_.get());
    }
    SetColourFields(fitted_.get(), ColourForFormat(target_.format, target_.colour));
    fitted_->sample_aspect_ratio = target_.sar;
    return fitted_.get();
}
