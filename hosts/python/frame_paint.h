// One frame of the roll on arrays laid out however they come: rows, pixels
// and bytes each a stride apart. No Python here: it runs with the
// interpreter's lock released.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "render/roll_frame.h"

// A frame of height x width pixels of `channels` bytes; byte c of pixel x of
// row y is at data + y * strides[0] + x * strides[1] + c * strides[2].
struct StridedFrame {
    const uint8_t* data;
    ptrdiff_t strides[3];
};

struct PixelRect {
    int32_t x, y, width, height;
};

struct FramePaint {
    int32_t height, width, channels;  // channels 3 or 4, the same in all three frames
    StridedFrame first, second;
    uint8_t* out;
    ptrdiff_t outStrides[3];
    PixelRect region;  // inside the frame; outside it the output shows `first`
    float progress;
    RollLook look;
};

// Paints the frame into `out`, writing nothing else. Frames whose pixels
// are packed and whose rows lie one stride apart are read and written in
// place; others go through a packed copy. `out` must share no byte with
// either image.
void PaintFrame(const FramePaint& paint);
