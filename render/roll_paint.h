// The painters behind RollRender, one per line axis.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "render/roll.h"

// The three areas of one call, each at the region's first pixel.
struct RollAreas {
    const uint8_t* base;
    const uint8_t* reveal;
    uint8_t* output;
    ptrdiff_t rowStride;
    int32_t width;
    int32_t height;
    int32_t pixelSize;  // 3, or 4 with alpha in byte 3
};

// Kinds 3 and 4: the lines are memory rows. Paints memory rows
// [rowBegin, rowEnd) of the region, 0 <= rowBegin <= rowEnd <= height.
void RollPaintVertical(const RollAreas& areas, float percent, int32_t kind, RollColour colour, int32_t rowBegin,
                       int32_t rowEnd);

// Kinds 1 and 2: the lines are pixel columns. `byteShuffle`: gather the
// back face's scattered pixels by byte shuffle (row_shuffle.h), at the level
// in use; only true where RollCpuGathersByShuffle(RollCpuLevelInUse()). Both
// ways paint the same bytes.
void RollPaintHorizontal(const RollAreas& areas, float percent, int32_t kind, RollColour colour, bool byteShuffle);
