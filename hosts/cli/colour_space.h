// The colour of a stream of pictures: its matrix, range, primaries and
// transfer, with the gaps a file leaves filled in the way players fill them.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

struct ColourSpace {
    AVColorSpace matrix = AVCOL_SPC_BT709;
    AVColorRange range = AVCOL_RANGE_MPEG;
    AVColorPrimaries primaries = AVCOL_PRI_BT709;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;

    bool operator==(const ColourSpace& o) const {
        return matrix == o.matrix && range == o.range && primaries == o.primaries && transfer == o.transfer;
    }
    bool operator!=(const ColourSpace& o) const { return !(*this == o); }
};

// Pictures of this size count as HD: untagged, they are BT.709, and
// smaller ones BT.601.
bool IsHdSize(int width, int height);

// The standard colour for pictures of this size: BT.709 for HD, BT.601 (as
// SMPTE 170M) below, limited range.
ColourSpace DefaultVideoColour(int width, int height);

// What a picture tagged this way holds: the tags as given, the gaps filled
// by size (untagged HD as BT.709, SD as BT.601) and by pixel format (RGB is
// RGB and full range; JPEG's yuvj formats full range).
ColourSpace ResolveColour(AVPixelFormat format, int width, int height, AVColorSpace matrix, AVColorRange range,
                          AVColorPrimaries primaries, AVColorTransferCharacteristic transfer);

// The colour the pixel format `format` is written in: RGB formats are RGB,
// full range, whatever `wanted` says; others take `wanted`.
ColourSpace ColourForFormat(AVPixelFormat format, const ColourSpace& wanted);

bool IsRgbFormat(AVPixelFormat format);

// JPEG's full-range formats (yuvj420p and the like) under their plain names:
// the same bytes. swscale takes the range from the colour details instead,
// and warns about the old names. Other formats as they are.
AVPixelFormat WithoutJpegName(AVPixelFormat format);

// Writes the colour into the four fields that AVFrame and AVCodecContext
// both carry under the same names.
template <typename FrameOrCodec>
void SetColourFields(FrameOrCodec* to, const ColourSpace& c) {
    to->colorspace = c.matrix;
    to->color_range = c.range;
    to->color_primaries = c.primaries;
    to->color_trc = c.transfer;
}
