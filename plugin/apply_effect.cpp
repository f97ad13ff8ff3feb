// vxDLLApplyEffect: one frame of the transition.
#include <string.h>

#include "plugin/api.h"
#include "render/roll.h"
#include "render/roll_percent.h"

namespace {

// Bytes from one memory row to the next: 3 x width rounded up to a multiple
// of 4, the same for all three frames.
ptrdiff_t RowStride(int32_t frameWidth) { return (3 * static_cast<ptrdiff_t>(frameWidth) + 3) / 4 * 4; }

// Copies the region row by row; bytes of a row beyond the region are left
// alone. A region of whole rows with no fill bytes is one block.
void CopyRegion(uint8_t* out, const uint8_t* in, int32_t width, int32_t height, ptrdiff_t stride) {
    if (width <= 0 || height <= 0) return;
    const size_t rowBytes = 3 * static_cast<size_t>(width);
    if (static_cast<ptrdiff_t>(rowBytes) == stride) {
        memcpy(out, in, rowBytes * static_cast<size_t>(height));
        return;
    }
    for (int32_t y = 0; y < height; ++y) memcpy(out + y * stride, in + y * stride, rowBytes);
}

// The first direction bit set, in the order 4, 8, 1, 2, decides; 0 when none.
int32_t KindOf(uint32_t direction) {
    if (direction & 4) return kRollFromLastColumn;
    if (direction & 8) return kRollFromFirstColumn;
    if (direction & 1) return kRollFromFirstRow;
    if (direction & 2) return kRollFromLastRow;
    return 0;
}

}  // namespace

extern "C" int32_t ROLL_CALL vxDLLApplyEffect(int32_t enable, const EffFrame* frame) {
    if (enable == 0) return 1;
    const void* record = frame;

    const void* header = RecordReadPointer(record, kEffFrameHeader);
    const ptrdiff_t stride = RowStride(RecordReadI32(header, kFrameHeaderWidth));

    const int32_t regionX = RecordReadI32(record, kEffFrameRegionX);
    const int32_t regionY = RecordReadI32(record, kEffFrameRegionY);
    const int32_t width = RecordReadI32(record, kEffFrameRegionWidth);
    const int32_t height = RecordReadI32(record, kEffFrameRegionHeight);
    const ptrdiff_t offset = regionY * stride + 3 * static_cast<ptrdiff_t>(regionX);

    uint8_t* out = static_cast<uint8_t*>(RecordReadPointer(record, kEffFrameOutputPixels)) + offset;
    const uint8_t* a = static_cast<const uint8_t*>(RecordReadPointer(record, kEffFrameSourceAPixels)) + offset;
    const uint8_t* b = static_cast<const uint8_t*>(RecordReadPointer(record, kEffFrameSourceBPixels)) + offset;

    // The endpoints compare bit patterns: +0 and -0 show A, exactly 1 shows B,
    // whatever reverse, direction and colour say.
    const float progress = RecordReadF32(record, kEffFrameProgress);
    if (RollShowsFirst(progress)) {
        CopyRegion(out, a, width, height, stride);
        return 1;
    }
    if (RollShowsSecond(progress)) {
        CopyRegion(out, b, width, height, stride);
        return 1;
    }

    const uint32_t rollColour = RecordReadU32(record, kEffFrameRollColour);
    RollColour colour;
    colour.c[0] = static_cast<uint8_t>(rollColour >> 16);  // blue
    colour.c[1] = static_cast<uint8_t>(rollColour >> 8);   // green
    colour.c[2] = static_cast<uint8_t>(rollColour);        // red

    const bool reverse = (RecordReadU32(record, kEffFrameOptions) & 1u) != 0;
    const float percent = RollPercent(progress, reverse);
    const uint8_t* base = reverse ? b : a;
    const uint8_t* reveal = reverse ? a : b;

    // The roll writes every pixel of a region with width and height above 0
    // and never reads the output, so a base copy there would only be
    // overwritten. It is made exactly where it shows: no roll to paint, or a
    // region the roll paints nothing of.
    const int32_t kind = KindOf(RecordReadU32(record, kEffFrameDirection));
    if (kind == 0 || width <= 0 || height <= 0) CopyRegion(out, base, width, height, stride);
    if (kind == 0) return 1;
    RollRender(base, reveal, out, width, height, 3, percent, kind, static_cast<int32_t>(stride), colour);
    return 1;
}
