#include "picture_shape.h"

extern "C" {
#include <libavutil/display.h>
}

#include <math.h>
#include <stdlib.h>

#include <algorithm>

AVRational SquareIfUnknown(AVRational sar) {
    if (sar.num <= 0 || sar.den <= 0) return AVRational{1, 1};
    av_reduce(&sar.num, &sar.den, sar.num, sar.den, 1 << 30);
    return sar;
}

namespace {

int NearestQuarterTurn(double clockwiseDegrees) {
    if (!std::isfinite(clockwiseDegrees)) return 0;
    double d = fmod(clockwiseDegrees, 360.0);
    if (d < 0) d += 360.0;
    for (int turn : {0, 90, 180, 270, 360})
        if (fabs(d - turn) < 1.0) return turn % 360;
    return 0;
}

}  // namespace

int RotationOfMatrix(const int32_t matrix[9]) {
    // FFmpeg gives the angle counter-clockwise.
    return NearestQuarterTurn(-av_display_rotation_get(matrix));
}

int RotationOfTag(const char* degrees) {
    if (!degrees) return 0;
    char* end = nullptr;
    const double d = strtod(degrees, &end);
    return end == degrees ? 0 : NearestQuarterTurn(d);
}

FitBox FitInside(const PictureShape& in, int outWidth, int outHeight, AVRational outSar) {
    const AVRational inSar = SquareIfUnknown(in.shownSar());
    outSar = SquareIfUnknown(outSar);
    // Proportions as shown, and what the output frame shows.
    const double inAspect = in.shownWidth() * av_q2d(inSar) / in.shownHeight();
    const double outPixel = av_q2d(outSar);
    FitBox box;
    const double widthAtFullHeight = outHeight * inAspect / outPixel;
    if (widthAtFullHeight <= outWidth + 0.5) {
        box.height = outHeight;
        box.width = static_cast<int>(lround(widthAtFullHeight));
    } else {
        box.width = outWidth;
        box.height = static_cast<int>(lround(outWidth * outPixel / inAspect));
    }
    box.width = std::clamp(box.width, 1, outWidth);
    box.height = std::clamp(box.height, 1, outHeight);
    box.x = (outWidth - box.width) / 2;
    box.y = (outHeight - box.height) / 2;
    return box;
}
