// The simplest correct form of the module, kept as the yardstick for the
// fast paths: every rule applied line by line and pixel by pixel in the
// order the rules are stated, with nothing precomputed.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Same inputs and promises as RollRender; colour values c0, c1, c2 for
// pixel bytes 0, 1, 2. Pixels of 3 bytes, or of 4 with alpha in byte 3:
// copied from the pixel read, 255 on the cylinder face.
void ReferenceRollRender(const uint8_t* base, const uint8_t* reveal, uint8_t* output, int32_t width,
                         int32_t height, int32_t pixelSize, float percent, int32_t kind, int32_t rowStride,
                         const uint8_t colour[3]);

// The module's own pixels: 3 bytes.
inline void ReferenceRollRender(const uint8_t* base, const uint8_t* reveal, uint8_t* output, int32_t width,
                                int32_t height, float percent, int32_t kind, int32_t rowStride,
                                const uint8_t colour[3]) {
    ReferenceRollRender(base, reveal, output, width, height, 3, percent, kind, rowStride, colour);
}

// The fields of one apply call, as the host would put them in an EffFrame.
struct ApplyFields {
    int32_t frameWidth;
    uint32_t direction;
    uint32_t options;
    uint32_t rollColour;
    float progress;
    int32_t regionX, regionY, regionWidth, regionHeight;
};

// What vxDLLApplyEffect does to `output`, given frames of one layout.
void ReferenceApply(const ApplyFields& f, const uint8_t* sourceA, const uint8_t* sourceB, uint8_t* output);

// One frame of a transition for any host, `width` x `height` pixels of
// `pixelSize` bytes, rows `rowStride` apart: the first image at progress 0,
// the second at exactly 1, and the roll of `kind` (0: none) in between.
void ReferenceFrame(const uint8_t* first, const uint8_t* second, uint8_t* output, int32_t width, int32_t height,
                    int32_t pixelSize, int32_t rowStride, float progress, bool reverse, int32_t kind,
                    const uint8_t colour[3]);

// ((3 x width + 3) / 4) x 4
ptrdiff_t ReferenceRowStride(int32_t frameWidth);
