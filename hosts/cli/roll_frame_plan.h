// Where each pixel of a roll frame comes from, so that a frame of a YUV
// output takes only the part the module paints through RGB: A's or B's own
// samples wherever the module only copies one of them (the region's lines
// not yet reached by the cylinder, those it has passed, the lines of the
// band it copies, everything outside the region, and the whole frame at
// progress 0 and 1), and the module's picture, converted, everywhere else.
//
// The plan is cut along chroma blocks: a block whose pixels do not all show
// the same source takes its chroma from the module's picture, as converting
// the whole picture gives it, and keeps the luma of its copied pixels.
#pragma once

#include <vector>

#include "module_host.h"

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

struct RollFramePlan {
    // Pixels that show A's or B's samples as they are, and pixels taken
    // from the module's picture. Together they cover the frame once.
    std::vector<PixelRect> copyA, copyB, paint;
    // Pixels of the painted rectangles that the module copies from A or B
    // (in a chroma block across a band's or the region's edge): their luma
    // is A's or B's own, their chroma the block's converted one.
    std::vector<PixelRect> lumaA, lumaB;
    // For each painted rectangle, the pixels of A and B the module reads to
    // paint it (whole chroma blocks): only these need to be in RGB.
    std::vector<PixelRect> reads;
};

// The plan of the frame at `progress` of a `width` x `height` frame whose
// chroma blocks are 2^chromaShiftW x 2^chromaShiftH pixels. `region` lies in
// the frame (as OutputLane clips it); `look` as ModuleHost::Render takes it.
RollFramePlan PlanRollFrame(int width, int height, int chromaShiftW, int chromaShiftH, const Region& region,
                            const ModuleLook& look, float progress);
