// vxDLLApplyEffect: one frame of the transition.
#include <stddef.h>
#include <stdint.h>

#include "plugin/api.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"

namespace {

// Bytes from one memory row to the next: 3 x width rounded up to a multiple
// of 4, the same for all three frames. Worked out in 64 bits on every build.
int64_t RowStride(int32_t frameWidth) { return (3 * static_cast<int64_t>(frameWidth) + 3) / 4 * 4; }

}  // namespace

// The host's records name the frames and the settings; the frame itself
// follows the one rule every host of the renderer follows.
extern "C" int32_t ROLL_CALL vxDLLApplyEffect(int32_t enable, const EffFrame* frame) {
    if (enable == 0) return 1;
    // No record: nothing to read, nothing to paint.
    if (frame == NULL) return 1;
    const void* record = frame;

    const void* header = RecordReadPointer(record, kEffFrameHeader);
    uint8_t* outPixels = static_cast<uint8_t*>(RecordReadPointer(record, kEffFrameOutputPixels));
    const uint8_t* aPixels = static_cast<const uint8_t*>(RecordReadPointer(record, kEffFrameSourceAPixels));
    const uint8_t* bPixels = static_cast<const uint8_t*>(RecordReadPointer(record, kEffFrameSourceBPixels));
    if (header == NULL || outPixels == NULL || aPixels == NULL || bPixels == NULL) return 1;
    const int32_t frameWidth = RecordReadI32(header, kFrameHeaderWidth);
    if (frameWidth <= 0) return 1;
    // The renderer takes the stride as a 32-bit count: a frame whose rows
    // are 2 GiB or more apart (715,827,882 pixels wide and more) cannot be
    // painted, and is left as it is.
    if (RowStride(frameWidth) > INT32_MAX) return 1;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(RowStride(frameWidth));

    // The region is clipped to the frame the header describes: it starts at
    // or after the top left corner and ends at or before the right edge (a
    // region past the edge would otherwise paint into the next row). The
    // header gives no height to clip the bottom against.
    int64_t regionX = RecordReadI32(record, kEffFrameRegionX);
    int64_t regionY = RecordReadI32(record, kEffFrameRegionY);
    int64_t width = RecordReadI32(record, kEffFrameRegionWidth);
    int64_t height = RecordReadI32(record, kEffFrameRegionHeight);
    if (regionX < 0) width += regionX, regionX = 0;
    if (regionY < 0) height += regionY, regionY = 0;
    if (width > frameWidth - regionX) width = frameWidth - regionX;
    if (width <= 0 || height <= 0) return 1;
    const ptrdiff_t offset = static_cast<ptrdiff_t>(regionY) * stride + 3 * static_cast<ptrdiff_t>(regionX);

    uint8_t* out = outPixels + offset;
    const uint8_t* a = aPixels + offset;
    const uint8_t* b = bPixels + offset;

    // At an endpoint reverse, direction and colour are not read: A shows at
    // progress 0 and B at 1 whatever they say.
    const float progress = RecordReadF32(record, kEffFrameProgress);
    RollLook look = {0, false, {{0, 0, 0}}};
    if (RollEndpointOf(progress) == kRollBetween) {
        const uint32_t rollColour = RecordReadU32(record, kEffFrameRollColour);
        look.colour.c[0] = static_cast<uint8_t>(rollColour >> 16);  // blue
        look.colour.c[1] = static_cast<uint8_t>(rollColour >> 8);   // green
        look.colour.c[2] = static_cast<uint8_t>(rollColour);        // red
        look.reverse = (RecordReadU32(record, kEffFrameOptions) & 1u) != 0;
        look.kind = RollKindOfBits(RecordReadU32(record, kEffFrameDirection));
    }
    RollRenderFrame(a, b, out, static_cast<int32_t>(width), static_cast<int32_t>(height), 3,
                    static_cast<int32_t>(stride), progress, look);
    return 1;
}
