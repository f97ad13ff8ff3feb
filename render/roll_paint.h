// The painters behind RollRender, one per line axis.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "render/roll.h"
#include "render/roll_directions.h"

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

// The lines are memory rows, the roll starting from `start`. Paints memory rows
// [rowBegin, rowEnd) of the region, 0 <= rowBegin <= rowEnd <= height.
void RollPaintVertical(const RollAreas& areas, float percent, RollStart start, RollColour colour, int32_t rowBegin,
                       int32_t rowEnd);

// The lines are pixel columns, the roll starting from `start`. `byteShuffle`:
// gather the back face's scattered pixels by byte shuffle (row_shuffle.h), at
// the level in use; only true where RollCpuGathersByShuffle(RollCpuLevelInUse()).
// Both ways paint the same bytes.
void RollPaintHorizontal(const RollAreas& areas, float percent, RollStart start, RollColour colour,
                         bool byteShuffle);
