// Brings the decoded pictures of one input to the output's frame: turned as
// the file asks, scaled to fit with its pixel shape kept (bars around it),
// in the output's pixel format and colour. Done by FFmpeg's filters (scale,
// transpose, colorspace) and placed on black bars; a frame that already
// matches passes untouched.
#pragma once

#include <string>

#include "alpha_flattener.h"
#include "colour_space.h"
#include "ffmpeg_util.h"
#include "picture_shape.h"

// The frame every input is brought to.
struct FrameFormat {
    int width = 0, height = 0;       // the frame as written
    int fitWidth = 0, fitHeight = 0; // the frame pictures are fitted into; a
                                     // last row or column beyond width x height
                                     // is dropped (odd sizes in 4:2:0)
    AVRational sar{1, 1};
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    ColourSpace colour;
    uint32_t background = 0;  // 0x00BBGGRR: what transparent pictures are shown over
};

class FrameFitter {
public:
    // `name` names the input in messages; `shape` and `colour` describe its
    // pictures.
    // `threads`: the filters' slice threads (0: one per core).
    FrameFitter(std::string name, const PictureShape& shape, const ColourSpace& colour, const FrameFormat& target,
                int threads = 1);

    // `frame` brought to the target: `frame` itself when it already matches,
    // else a frame owned here, valid until the next call.
    const AVFrame* Fit(const AVFrame* frame);

private:
    bool Matches(const AVFrame* frame) const;
    const AVFrame* InRgbOrder(const AVFrame* frame);
    void Build(const AVFrame* frame);
    void PlaceOnBlack(const AVFrame* scaled);

    std::string name_;
    PictureShape shape_;
    ColourSpace colour_;
    FrameFormat target_;
    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int graphFormat_ = -1, graphWidth_ = 0, graphHeight_ = 0;
    AlphaFlattener flattener_;
    FramePtr swapped_;  // a BGR frame in RGB order
    FitBox box_;  // where the scaled picture lands
    FramePtr scaled_, fitted_;
    int64_t pts_ = 0;
    int threads_ = 1;
};

// The scale filter's name for a matrix ("bt709", "smpte170m", ...).
const char* ScaleMatrixName(AVColorSpace matrix);
