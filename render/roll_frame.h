// One frame of a transition from a first image to a second: the rule every
// host follows, so that all of them show the same frame for the same
// progress.
//
//   progress exactly 0 (+0 or -0)  the first image, untouched
//   progress exactly 1             the second image, untouched
//   anything else (never clamped)  the roll at percent progress x 100 in
//                                  single precision; with reverse, 100 minus
//                                  that, and the second image rolls away
//                                  over the first
#pragma once

#include <stdint.h>
#include <string.h>

#include "render/roll.h"

enum RollEndpoint : int32_t {
    kRollBetween = 0,  // a frame of the roll
    kRollAtFirst = 1,  // shows the first image
    kRollAtSecond = 2, // shows the second image
};

// The endpoints compare bit patterns: the host's progress is a
// single-precision float, and only exact 0 and exact 1 are endpoints.
inline RollEndpoint RollEndpointOf(float progress) {
    uint32_t bits;
    memcpy(&bits, &progress, 4);
    if ((bits & 0x7FFFFFFFu) == 0) return kRollAtFirst;
    if (bits == 0x3F800000u) return kRollAtSecond;
    return kRollBetween;
}

// The renderer's percent for `progress`, in single precision.
inline float RollPercentOf(float progress, bool reverse) {
    const float percent = progress * 100.0f;
    return reverse ? 100.0f - percent : percent;
}

// Which image rolls away (base) and which it uncovers (reveal).
struct RollImages {
    const uint8_t* base;
    const uint8_t* reveal;
};

inline RollImages RollImagesOf(const uint8_t* first, const uint8_t* second, bool reverse) {
    return reverse ? RollImages{second, first} : RollImages{first, second};
}

// The progress of frame i of a transition of n frames (n at least 2):
// i / (n - 1) in double precision, rounded to single; exactly 0 at the first
// frame and exactly 1 at the last.
inline float RollFrameProgress(int32_t i, int32_t n) {
    return static_cast<float>(static_cast<double>(i) / (n - 1));
}

// The frame's settings beside its images and progress.
struct RollLook {
    int32_t kind;       // a kind of the directions table; any other (0) paints no roll and shows the base image
    bool reverse;
    RollColour colour;  // for pixel bytes 0, 1 and 2
};

// Paints memory rows [firstRow, firstRow + rowCount) of the frame at
// `progress` by the rule above. The pointers address the region's first
// pixel; the roll's geometry is always that of the whole region, `height`
// rows tall, so painting a frame in bands of rows (on several threads, say)
// gives the same bytes as painting it whole. The output must not overlap
// either image. Pixel sizes 3 and 4, as RollRender.
void RollRenderFrameRows(const uint8_t* first, const uint8_t* second, uint8_t* output, int32_t width,
                         int32_t height, int32_t pixelSize, int32_t rowStride, float progress, const RollLook& look,
                         int32_t firstRow, int32_t rowCount);

// The whole frame.
inline void RollRenderFrame(const uint8_t* first, const uint8_t* second, uint8_t* output, int32_t width,
                            int32_t height, int32_t pixelSize, int32_t rowStride, float progress,
                            const RollLook& look) {
    RollRenderFrameRows(first, second, output, width, height, pixelSize, rowStride, progress, look, 0, height);
}
