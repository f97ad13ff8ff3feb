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

Orientation OrientationOfMatrix(const int32_t matrix[9]) {
    Orientation o;
    const int64_t determinant = static_cast<int64_t>(matrix[0]) * matrix[4] - static_cast<int64_t>(matrix[1]) * matrix[3];
    if (determinant >= 0) {
        o.rotation = RotationOfMatrix(matrix);
        return o;
    }
    // A mirroring matrix is a turn followed by a flip of the first column;
    // a flip first and the opposite turn after show the same.
    int32_t turn[9];
    for (int i = 0; i < 9; ++i) turn[i] = matrix[i];
    turn[0] = -turn[0];
    turn[3] = -turn[3];
    turn[6] = -turn[6];
    o.mirrored = true;
    o.rotation = (360 - RotationOfMatrix(turn)) % 360;
    return o;
}

Orientation OrientationOfExif(int value) {
    // 1 as stored, 2 flipped, 3 half a turn, 4 upside down (flipped and
    // half a turn), 5 transposed, 6 a quarter turn clockwise, 7 transversed,
    // 8 a quarter turn anticlockwise.
    switch (value) {
        case 2: return {true, 0};
        case 3: return {false, 180};
        case 4: return {true, 180};
        case 5: return {true, 270};
        case 6: return {false, 90};
        case 7: return {true, 90};
        case 8: return {false, 270};
        default: return {false, 0};
    }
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
