#include "render/roll.h"

#include "render/cpu_features.h"
#include "render/roll_paint.h"

int32_t RollRender(const uint8_t* base, const uint8_t* reveal, uint8_t* output, int32_t width, int32_t height,
                   int32_t pixelSize, float percent, int32_t kind, int32_t rowStride, RollColour colour) {
    if (pixelSize != 3 && pixelSize != 4) return 1;
    const RollAreas areas = {base, reveal, output, rowStride, width, height, pixelSize};
    switch (kind) {
        case kRollFromLastColumn:
        case kRollFromFirstColumn:
            RollPaintHorizontal(areas, percent, kind, colour, RollCpuHasByteShuffle());
            break;
        case kRollFromFirstRow:
        case kRollFromLastRow:
            RollPaintVertical(areas, percent, kind, colour);
            break;
        default:
            break;
    }
    return 1;
}
