// The shape a picture is shown in: its stored size, the shape of its pixels
// (sample aspect ratio) and the turn a player gives it (display rotation),
// and where it lands when fitted into an output frame.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

struct PictureShape {
    int width = 0, height = 0;  // as stored
    AVRational sar{1, 1};       // width of a pixel over its height
    int rotation = 0;           // clockwise degrees, shown: 0, 90, 180 or 270

    bool turned() const { return rotation == 90 || rotation == 270; }
    // Size and pixel shape once turned for showing.
    int shownWidth() const { return turned() ? height : width; }
    int shownHeight() const { return turned() ? width : height; }
    AVRational shownSar() const { return turned() ? AVRational{sar.den, sar.num} : sar; }
};

// A sample aspect ratio reduced, with unknown (0/x, x/0) read as square.
AVRational SquareIfUnknown(AVRational sar);

// The clockwise turn a display matrix (FFmpeg's 3x3 side data) or a rotate
// tag in degrees asks for, as 0, 90, 180 or 270. Other angles count as 0.
int RotationOfMatrix(const int32_t matrix[9]);
int RotationOfTag(const char* degrees);

struct FitBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a picture of shape `in` lands when fitted whole into an output frame
// of `outWidth` x `outHeight` pixels shaped `outSar`: as large as it fits
// keeping its shown proportions, centred, the rest left as bars.
FitBox FitInside(const PictureShape& in, int outWidth, int outHeight, AVRational outSar);
