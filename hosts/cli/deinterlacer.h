// Interlaced pictures (1080i broadcasts, DV, old camcorders) made whole
// frames by FFmpeg's bwdif: a frame for each frame, each field's missing
// lines made from both fields and the frames around, as players show them.
// Frames not flagged interlaced pass through it untouched.
#pragma once

#include <string>

#include "ffmpeg_util.h"

class Deinterlacer {
public:
    // For the pictures of `name` (for messages), in `timeBase`; `threads`
    // of the filter's own (0: one per core).
    Deinterlacer(std::string name, AVRational timeBase, int threads);

    // Gives the filter a decoded frame (taken, left blank), or the end with
    // nullptr. Throws UserError naming the input when it cannot.
    void Give(AVFrame* frame);
    // The next frame out into `into`: false when it wants another frame
    // first, or after the end.
    bool Take(AVFrame* into);

private:
    void Build(const AVFrame* frame);

    std::string name_;
    AVRational timeBase_;
    int threads_;
    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int format_ = -1, width_ = 0, height_ = 0;
};
