// Frames of the output's format to and from the module's 24-bit pictures,
// with the output's matrix and range both ways: only the frames of the roll
// make this trip.
#pragma once

#include "ffmpeg_util.h"
#include "frame_fitter.h"
#include "picture.h"

class RgbConverter {
public:
    explicit RgbConverter(const FrameFormat& format);

    // `frame` (of the format) as a picture of its size.
    void ToPicture(const AVFrame* frame, Picture& out);
    // A picture of the format's size as a frame of the format; the frame is
    // owned here and valid until the next call.
    const AVFrame* FromPicture(const Picture& picture);

private:
    FrameFormat format_;
    SwsPtr toRgb_, fromRgb_;
    FramePtr frame_;
};
