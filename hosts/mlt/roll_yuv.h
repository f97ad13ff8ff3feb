// The roll painted in a consumer's YUV format (MLT's yuv422 and yuv420p):
// the roll changes only its band, so everything outside it is the first or
// the second frame's bytes, copied untouched, and only the band's lines
// (rows or columns) go through RGBA, are painted by the renderer and come
// back.
#pragma once

#include <stdint.h>

extern "C" {
#include <framework/mlt.h>
}

#include "render/roll_frame.h"

// How YUV and RGB relate in a frame: the colour matrix and the range.
struct RollYuvSpace {
    bool bt709;      // BT.709's matrix; else BT.601's
    bool fullRange;  // 0 to 255; else 16 to 235 (chroma 16 to 240)
};

// Whether frames of `format` and size can be painted in it: yuv422 of even
// width, yuv420p of even width and height.
bool RollPaintsInYuv(mlt_image_format format, int width, int height);

// Paints the frame at `progress` (strictly between the endpoints) into
// `output`, a frame of `format` like the two inputs. `jobs` parts of the
// frame are painted at once on MLT's slice threads (1: on this thread).
// Returns false, painting nothing, when its scratch memory (three RGBA
// frames) cannot be had.
bool RollPaintYuv(const uint8_t* first, const uint8_t* second, uint8_t* output, mlt_image_format format, int width,
                  int height, float progress, const RollLook& look, RollYuvSpace space, int jobs);
