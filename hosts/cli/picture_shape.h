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
    bool mirrored = false;      // shown flipped left to right (before the turn)
    int rotation = 0;           // clockwise degrees, shown: 0, 90, 180 or 270

    bool turned() const { return rotation == 90 || rotation == 270; }
    // Size and pixel shape once turned for showing.
    int shownWidth() const { return turned() ? height : width; }
    int shownHeight() const { return turned() ? width : height; }
    AVRational shownSar() const { return turned() ? AVRational{sar.den, sar.num} : sar; }
    bool upright() const { return rotation == 0 && !mirrored; }
};

// How a stored picture is shown: flipped left to right or not, then turned.
struct Orientation {
    bool mirrored = false;
    int rotation = 0;  // clockwise degrees: 0, 90, 180 or 270
};

// A sample aspect ratio reduced, with unknown (0/x, x/0) read as square.
AVRational SquareIfUnknown(AVRational sar);

// The clockwise turn a display matrix (FFmpeg's 3x3 side data) or a rotate
// tag in degrees asks for, as 0, 90, 180 or 270. Other angles count as 0.
int RotationOfMatrix(const int32_t matrix[9]);
int RotationOfTag(const char* degrees);

// The flip and turn a display matrix asks for (a matrix that mirrors is
// flipped once its turn is taken out), and those of an EXIF orientation
// (1 to 8; other values are upright).
Orientation OrientationOfMatrix(const int32_t matrix[9]);
Orientation OrientationOfExif(int value);

struct FitBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a picture of shape `in` lands when fitted whole into an output frame
// of `outWidth` x `outHeight` pixels shaped `outSar`: as large as it fits
// keeping its shown proportions, centred, the rest left as bars.
FitBox FitInside(const PictureShape& in, int outWidth, int outHeight, AVRational outSar);
