// The WebAssembly module's boundary: plain functions over pointers into its
// own memory, called by rollfx.js. Frames are RGBA, 4 bytes a pixel, rows
// packed; the directions and the frame rule are the renderer's own.
#include <emscripten.h>
#include <emscripten/heap.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "render/cpu_features.h"
#include "render/cpu_level_names.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"

extern "C" {

// The kind of the direction of that name (any letter case); 0 for any
// other name.
EMSCRIPTEN_KEEPALIVE int32_t rollfx_kind_named(const char* name) {
    const RollDirection* d = RollDirectionNamed(name);
    return d ? d->kind : 0;
}

// The name of direction `index` in the table; null past its end.
EMSCRIPTEN_KEEPALIVE const char* rollfx_direction_name(int32_t index) {
    const int32_t count = static_cast<int32_t>(sizeof kRollDirections / sizeof kRollDirections[0]);
    return index >= 0 && index < count ? kRollDirections[index].name : nullptr;
}

EMSCRIPTEN_KEEPALIVE float rollfx_frame_progress(int32_t i, int32_t n) { return RollFrameProgress(i, n); }

// The most memory the module can ever have, in bytes (as a double: it can
// be 4 GiB, one past what 32 bits hold).
EMSCRIPTEN_KEEPALIVE double rollfx_heap_max() { return static_cast<double>(emscripten_get_heap_max()); }

EMSCRIPTEN_KEEPALIVE const char* rollfx_cpu_level() { return RollCpuLevelName(RollCpuLevelInUse()); }

// Paints the whole `output` frame: the region [x, x + w) x [y, y + h) by the
// frame rule, everything outside it from `first`. `rgb` is 0xRRGGBB. The
// caller has checked the sizes and that the region lies in the frame.
EMSCRIPTEN_KEEPALIVE void rollfx_render(const uint8_t* first, const uint8_t* second, uint8_t* output, int32_t width,
                                        int32_t height, float progress, int32_t kind, int32_t reverse, uint32_t rgb,
                                        int32_t x, int32_t y, int32_t w, int32_t h) {
    const ptrdiff_t stride = 4 * static_cast<ptrdiff_t>(width);
    if (x != 0 || y != 0 || w != width || h != height) memcpy(output, first, static_cast<size_t>(stride) * height);
    const ptrdiff_t at = y * stride + 4 * static_cast<ptrdiff_t>(x);
    // RGBA: pixel bytes 0, 1 and 2 are red, green and blue.
    const RollLook look = {kind, reverse != 0,
                           RollColour{{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                       static_cast<uint8_t>(rgb)}}};
    RollRenderFrame(first + at, second + at, output + at, w, h, 4, static_cast<int32_t>(stride), progress, look);
}

}  // extern "C"
