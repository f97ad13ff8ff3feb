// The roll renderer: paints one frame of the roll transition into a region.
#pragma once

#include <stdint.h>

// The roll's kinds: the names of the rows of the directions table
// (render/roll_directions.h), which says what each one paints.
enum RollKind : int32_t {
    kRollFromLastColumn = 1,
    kRollFromFirstColumn = 2,
    kRollFromFirstRow = 3,
    kRollFromLastRow = 4,
};

// The roll colour's three values, for pixel bytes 0, 1 and 2 (blue, green,
// red in the module's frames).
struct RollColour {
    uint8_t c[3];
};

// Paints the region of `output` from `base` (the image that rolls away) and
// `reveal` (the image the roll uncovers). The three pointers address the
// region's first pixel; memory row m starts m * rowStride bytes further on.
// `percent` places the roll: 0 is the start, 100 the end; it is never
// clamped. Every pixel of the region is written when width and height are
// above 0, and nothing outside it; some bytes are written twice (a vector
// store may run past its run into the next, which a later store of the same
// call overwrites). The output is never read, and must not overlap either
// source. A kind the directions table does not hold paints nothing. Returns 1.
//
// A call needs at most 16 KiB of stack, so it can run on a worker thread
// with a small stack.
//
// Pixels are 3 bytes (the module's frames) or 4: bytes 0 to 2 follow the
// roll's rules alike, and byte 3 (alpha) is copied from the pixel the rules
// read (base, reveal, or the back face's base pixel, not darkened) and is 255
// on the cylinder face. Any other pixel size paints nothing.
int32_t RollRender(const uint8_t* base, const uint8_t* reveal, uint8_t* output, int32_t width, int32_t height,
                   int32_t pixelSize, float percent, int32_t kind, int32_t rowStride, RollColour colour);

// Paints only memory rows [firstRow, firstRow + rowCount) of the region (the
// range clipped to 0..height), with the geometry of the whole region: the
// bands of rows of one frame, painted by separate calls in any order or on
// separate threads, give the same bytes as one RollRender call.
void RollRenderRows(const uint8_t* base, const uint8_t* reveal, uint8_t* output, int32_t width, int32_t height,
                    int32_t pixelSize, float percent, int32_t kind, int32_t rowStride, RollColour colour,
                    int32_t firstRow, int32_t rowCount);
