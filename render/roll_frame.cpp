/*
 * Clips the requested band to the region's rows, then either copies one image's rows or hands the
 * band to the roll renderer.
 */
#include "render/roll_frame.h"

#include <stddef.h>

#include "render/roll_directions.h"
#include "render/row_ops.h"

void RollRenderFrameRows(const uint8_t* first, const uint8_t* second, uint8_t* output, int32_t width,
                         int32_t height, int32_t pixelSize, int32_t rowStride, float progress, const RollLook& look,
                         int32_t firstRow, int32_t rowCount) {
    // Rows above the region are dropped from the count too: firstRow -2 with rowCount 5 leaves
    // rows 0 to 2.
    if (firstRow < 0) {
        rowCount += firstRow;
        firstRow = 0;
    }
    // A band starting at or below `height` gets a count of zero or less here, so the next test
    // returns.
    if (rowCount > height - firstRow) rowCount = height - firstRow;
    if (width <= 0 || rowCount <= 0) return;

    const ptrdiff_t stride = rowStride;
    const ptrdiff_t at = firstRow * stride;
    const size_t rowBytes = static_cast<size_t>(pixelSize) * static_cast<size_t>(width);
    // Decided before `reverse` is looked at, so progress 0 shows the first image in either
    // direction.
    switch (RollEndpointOf(progress)) {
        case kRollAtFirst:
            RowsCopy(output + at, first + at, rowBytes, stride, rowCount);
            return;
        case kRollAtSecond:
            RowsCopy(output + at, second + at, rowBytes, stride, rowCount);
            return;
        case kRollBetween:
            break;
    }
    const RollImages images = RollImagesOf(first, second, look.reverse);
    // The roll writes every pixel it is given and never reads the output, so
    // the base image is copied only where no roll is painted.
    if (RollDirectionOfKind(look.kind) == nullptr) {
        RowsCopy(output + at, images.base + at, rowBytes, stride, rowCount);
        return;
    }
    // Passes unshifted pointers and the full height, since the band must not change the geometry;
    // reversed, progress 0.25 gives percent 75.
    RollRenderRows(images.base, images.reveal, output, width, height, pixelSize, RollPercentOf(progress, look.reverse),
                   look.kind, rowStride, look.colour, firstRow, rowCount);
}
