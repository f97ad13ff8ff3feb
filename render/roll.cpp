/*
 * Checks a paint request, clips its band of rows and hands it to the painter for the direction's
 * axis. A whole-region render is simply the band from 0 to height, so both entry points share one
 * path.
 */
#include "render/roll.h"

#include "render/cpu_features.h"
#include "render/roll_directions.h"
#include "render/roll_paint.h"

int32_t RollRender(const uint8_t* base, const uint8_t* reveal, uint8_t* output, int32_t width, int32_t height,
                   int32_t pixelSize, float percent, int32_t kind, int32_t rowStride, RollColour colour) {
    RollRenderRows(base, reveal, output, width, height, pixelSize, percent, kind, rowStride, colour, 0, height);
    return 1;
}

void RollRenderRows(const uint8_t* base, const uint8_t* reveal, uint8_t* output, int32_t width, int32_t height,
                    int32_t pixelSize, float percent, int32_t kind, int32_t rowStride, RollColour colour,
                    int32_t firstRow, int32_t rowCount) {
    if (pixelSize != 3 && pixelSize != 4) return;
    // Rows above the region are dropped from the count: firstRow -2 with rowCount 5 leaves rows 0
    // to 2.
    if (firstRow < 0) {
        rowCount += firstRow;
        firstRow = 0;
    }
    if (rowCount > height - firstRow) rowCount = height - firstRow;
    if (rowCount <= 0) return;
    const RollDirection* d = RollDirectionOfKind(kind);
    if (d == nullptr) return;
    if (d->axis == kRollLinesAreColumns) {
        // Every row of a column is painted alike: a band of rows is a region
        // of its own.
        const ptrdiff_t at = static_cast<ptrdiff_t>(firstRow) * rowStride;
        const RollAreas areas = {base + at, reveal + at, output + at, rowStride, width, rowCount, pixelSize};
        RollPaintHorizontal(areas, percent, d->start, colour, RollCpuGathersByShuffle(RollCpuLevelInUse()));
    } else {
        // Here the result depends on the row's place in the region, so the painter gets the full
        // height and unshifted pointers, with the band as a separate range.
        const RollAreas areas = {base, reveal, output, rowStride, width, height, pixelSize};
        RollPaintVertical(areas, percent, d->start, colour, firstRow, firstRow + rowCount);
    }
}
