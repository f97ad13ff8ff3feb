/*
 * Blends pictures that carry transparency onto a solid background and passes the others through
 * untouched. Flatten converts the frame to RGBA with a cached swscale context, mixes each pixel
 * with the background by its alpha, and returns an opaque RGB frame. Sources deeper than 8 bits go
 * through 16-bit formats to keep their precision. Both working frames belong to the object and are
 * refilled by each call that blends.
 */
#include "alpha_flattener.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "errors.h"

namespace {

// A palette frame is transparent where one of its colours is.
bool PaletteHasAlpha(const AVFrame* frame) {
    // FFmpeg keeps a palette in data[1] as 256 native-endian 32-bit words with alpha in the top
    // byte.
    const uint32_t* palette = reinterpret_cast<const uint32_t*>(frame->data[1]);
    if (!palette) return false;
    for (int i = 0; i < 256; ++i)
        if ((palette[i] >> 24) != 0xFF) return true;
    return false;
}

// The format must have a descriptor; Flatten asks only after CarriesAlpha has found one.
bool Deep(AVPixelFormat format) { return av_pix_fmt_desc_get(format)->comp[0].depth > 8; }

}  // namespace

// A palette format counts whatever its colours are, as only a frame's own palette can tell; an
// unknown format gives false.
bool CarriesAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && ((d->flags & AV_PIX_FMT_FLAG_ALPHA) || (d->flags & AV_PIX_FMT_FLAG_PAL));
}

AlphaFlattener::AlphaFlattener(std::string name, uint32_t background, const ColourSpace& colour)
    : name_(std::move(name)), colour_(colour), rgba_(av_frame_alloc()), flat_(av_frame_alloc()) {
    // Red is in the low byte: 0x0040A0FF is stored as red 255, green 160, blue 64, the channel
    // order of the RGBA rows.
    background_[0] = static_cast<uint8_t>(background & 0xFF);
    background_[1] = static_cast<uint8_t>((background >> 8) & 0xFF);
    background_[2] = static_cast<uint8_t>((background >> 16) & 0xFF);
    if (!rgba_ || !flat_) Fail(name_, "out of memory");
}

// The result is either `frame` itself or the object's own `flat_`, which the caller must not free
// and which the next blending call replaces.
const AVFrame* AlphaFlattener::Flatten(const AVFrame* frame) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    if (!CarriesAlpha(format)) return frame;
    if (format == AV_PIX_FMT_PAL8 && !PaletteHasAlpha(frame)) return frame;
    const bool deep = Deep(format);
    const AVPixelFormat rgbaFormat = deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
    // The context fits one format and size, so a change in any of them mid-stream rebuilds it.
    if (!sws_ || swsFormat_ != frame->format || swsWidth_ != frame->width || swsHeight_ != frame->height) {
        sws_.reset(sws_getContext(frame->width, frame->height, format, frame->width, frame->height, rgbaFormat,
                                  SWS_POINT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND, nullptr,
                                  nullptr, nullptr));
        if (!sws_) Fail(name_, "cannot convert its transparent pictures");
        if (!IsRgbFormat(format) && format != AV_PIX_FMT_PAL8) {
            // Y'CbCr with alpha: to RGB by its own matrix and range.
            const int* in = sws_getCoefficients(colour_.matrix);
            // The output is full range; brightness 0 and contrast and saturation of 1 << 16, which
            // is 1.0 in 16.16 fixed point, leave the picture unadjusted.
            sws_setColorspaceDetails(sws_.get(), in, colour_.range == AVCOL_RANGE_JPEG, sws_getCoefficients(SWS_CS_DEFAULT),
                                     1, 0, 1 << 16, 1 << 16);
        }
        swsFormat_ = frame->format;
        swsWidth_ = frame->width;
        swsHeight_ = frame->height;
    }
    // Unreferencing drops the previous buffer and resets the fields, so format and size must be
    // set again before the new buffer is requested.
    av_frame_unref(rgba_.get());
    rgba_->format = rgbaFormat;
    rgba_->width = frame->width;
    rgba_->height = frame->height;
    if (av_frame_get_buffer(rgba_.get(), 0) < 0) Fail(name_, "out of memory");
    sws_scale(sws_.get(), frame->data, frame->linesize, 0, frame->height, rgba_->data, rgba_->linesize);

    av_frame_unref(flat_.get());
    flat_->format = deep ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_BGR24;
    flat_->width = frame->width;
    flat_->height = frame->height;
    if (av_frame_get_buffer(flat_.get(), 0) < 0 || av_frame_copy_props(flat_.get(), frame) < 0)
        Fail(name_, "out of memory");
    // colour = picture * alpha + background * (1 - alpha), rounded.
    for (int y = 0; y < frame->height; ++y) {
        if (deep) {
            const uint16_t* in = reinterpret_cast<const uint16_t*>(rgba_->data[0] + static_cast<ptrdiff_t>(y) * rgba_->linesize[0]);
            uint16_t* out = reinterpret_cast<uint16_t*>(flat_->data[0] + static_cast<ptrdiff_t>(y) * flat_->linesize[0]);
            for (int x = 0; x < frame->width; ++x, in += 4, out += 3) {
                // Wider than the samples: two uint16_t values would multiply as int, which 65535 *
                // 65535 overflows. The factor 257 widens the background to 16 bits, 255 becoming
                // 65535.
                const uint64_t a = in[3];
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<uint16_t>((in[c] * a + background_[c] * 257u * (65535u - a) + 32767u) / 65535u);
            }
        } else {
            const uint8_t* in = rgba_->data[0] + static_cast<ptrdiff_t>(y) * rgba_->linesize[0];
            uint8_t* out = flat_->data[0] + static_cast<ptrdiff_t>(y) * flat_->linesize[0];
            for (int x = 0; x < frame->width; ++x, in += 4, out += 3) {
                const unsigned a = in[3];
                // BGR24 stores blue first, hence 2 - c. A sample of 200 at alpha 128 over 255
                // gives (25600 + 32385 + 127) / 255 = 227.
                for (int c = 0; c < 3; ++c)
                    out[2 - c] = static_cast<uint8_t>((in[c] * a + background_[c] * (255u - a) + 127u) / 255u);
            }
        }
    }
    // Set after av_frame_copy_props, which brought over the source's colour tags; the pixels are
    // now full-range RGB.
    flat_->colorspace = AVCOL_SPC_RGB;
    flat_->color_range = AVCOL_RANGE_JPEG;
    return flat_.get();
}
