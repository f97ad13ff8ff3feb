/*
 * Works out which matrix, range, primaries and transfer a picture's pixels are to be read or
 * written with. ResolveColour starts from a file's tags and fills each gap, first from the pixel
 * format, then from the matrix it has settled on, and last from the picture's size.
 * ColourForFormat goes the other way, fitting a wanted colour to the format that will hold it.
 */
#include "colour_space.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

// Either side is enough: 1280x536 and 960x720 are HD, 720x576 is not.
bool IsHdSize(int width, int height) { return width >= 1280 || height >= 720; }

ColourSpace DefaultVideoColour(int width, int height) {
    if (IsHdSize(width, height)) return ColourSpace{};
    return ColourSpace{AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M};
}

bool IsRgbFormat(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Palette formats are left out, so callers that want them treated as RGB test for PAL8
    // themselves. An unknown format has no descriptor and gives false.
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & AV_PIX_FMT_FLAG_PAL);
}

AVPixelFormat WithoutJpegName(AVPixelFormat f) {
    switch (f) {
        case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
        default: return f;
    }
}

namespace {

bool IsJpegFormat(AVPixelFormat f) { return WithoutJpegName(f) != f; }

}  // namespace

ColourSpace ResolveColour(AVPixelFormat format, int width, int height, AVColorSpace matrix, AVColorRange range,
                          AVColorPrimaries primaries, AVColorTransferCharacteristic transfer) {
    const ColourSpace fallback = DefaultVideoColour(width, height);
    ColourSpace c;
    if (IsRgbFormat(format) || format == AV_PIX_FMT_PAL8) {
        // The file's matrix and range tags are ignored for RGB pixels; its primaries and transfer
        // are still used below.
        c.matrix = AVCOL_SPC_RGB;
        c.range = AVCOL_RANGE_JPEG;
    } else {
        // A matrix tag of RGB on YUV pixels, or one swscale does not know,
        // is read as the size's standard.
        c.matrix = matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RGB || matrix == AVCOL_SPC_RESERVED ||
                           matrix >= AVCOL_SPC_NB
                       ? fallback.matrix
                       : matrix;
        // Constant-luminance BT.2020 is read as the non-constant kind, so the test for `wide`
        // below has one value to look for.
        if (c.matrix == AVCOL_SPC_BT2020_CL) c.matrix = AVCOL_SPC_BT2020_NCL;
        // A range tag wins even over a JPEG format's name; the name decides only when the tag is
        // missing.
        c.range = range != AVCOL_RANGE_UNSPECIFIED ? range
                  : IsJpegFormat(format)           ? AVCOL_RANGE_JPEG
                                                   : AVCOL_RANGE_MPEG;
    }
    // Primaries and transfer follow the matrix when the file leaves them out.
    const bool wide = c.matrix == AVCOL_SPC_BT2020_NCL;
    const bool sd = c.matrix == AVCOL_SPC_SMPTE170M || c.matrix == AVCOL_SPC_BT470BG;
    // The matrix is settled before this, as the guesses rest on it. A file tagged only with the
    // BT.2020 matrix gets BT.2020 primaries and transfer at any size, while untagged RGB gets
    // BT.709 primaries with the sRGB transfer.
    const AVColorPrimaries guessPrimaries =
        wide ? AVCOL_PRI_BT2020 : c.matrix == AVCOL_SPC_BT470BG ? AVCOL_PRI_BT470BG : sd ? AVCOL_PRI_SMPTE170M
        : c.matrix == AVCOL_SPC_RGB ? AVCOL_PRI_BT709 : fallback.primaries;
    c.primaries = primaries == AVCOL_PRI_UNSPECIFIED || primaries == AVCOL_PRI_RESERVED || primaries == AVCOL_PRI_RESERVED0 ||
                          primaries >= AVCOL_PRI_NB
                      ? guessPrimaries
                      : primaries;
    const AVColorTransferCharacteristic guessTransfer =
        wide ? AVCOL_TRC_BT2020_10 : sd ? AVCOL_TRC_SMPTE170M : c.matrix == AVCOL_SPC_RGB ? AVCOL_TRC_IEC61966_2_1
                                                                                       : fallback.transfer;
    c.transfer = transfer == AVCOL_TRC_UNSPECIFIED || transfer == AVCOL_TRC_RESERVED || transfer == AVCOL_TRC_RESERVED0 ||
                         transfer >= AVCOL_TRC_NB
                     ? guessTransfer
                     : transfer;
    return c;
}

ColourSpace ColourForFormat(AVPixelFormat format, const ColourSpace& wanted) {
    ColourSpace c = wanted;
    // Only the matrix and range are forced by the format; the primaries and transfer stay as
    // wanted.
    if (IsRgbFormat(format) || format == AV_PIX_FMT_PAL8) {
        c.matrix = AVCOL_SPC_RGB;
        c.range = AVCOL_RANGE_JPEG;
    } else if (IsJpegFormat(format)) {
        c.range = AVCOL_RANGE_JPEG;
    }
    return c;
}
