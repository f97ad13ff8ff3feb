// The simplest correct form of the module, kept as the yardstick for the
// fast paths: every rule applied line by line and pixel by pixel in the
// order the rules are stated, with nothing precomputed.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Same inputs and promises as RollRender; colour values c0, c1, c2 for
// pixel bytes 0, 1, 2.
void ReferenceRollRender(const uint8_t* base, const uint8_t* reveal, uint8_t* output, int32_t width,
                         int32_t height, float percent, int32_t kind, int32_t rowStride, const uint8_t colour[3]);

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

// ((3 x width + 3) / 4) x 4
ptrdiff_t ReferenceRowStride(int32_t frameWidth);
