// The roll of one frame as a list of per-line treatments, one 4-byte texel
// per line, for a pixel shader that only looks things up: the GPU paints the
// renderer's bytes without any of the geometry.
//
// The lines are the picture's columns or its memory rows, as the kind's
// direction says (rows when no roll is painted), indexed in memory order,
// top row first. Texel bytes:
//   3      the treatment, a RollLineOp: copy base, copy reveal, darken base
//          line `source`, or fill
//   0, 1   for kLineDarkenBase: the base line read, low byte then high byte,
//          as a memory column or row index
//   0..2   for kLineFill: the pixel's bytes 0 to 2 (alpha is 255)
// Which texture is "base" and which "reveal" follows RollImagesOf.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "render/roll_frame.h"

// Lines no longer than this fit the source index into two bytes; OBS's
// canvas is at most 16384 pixels a side.
constexpr int32_t kRollPlanMaxLines = 65536;

struct RollPlanShape {
    bool columns;       // the lines are columns (else memory rows)
    int32_t lineCount;  // texels in the plan
};

RollPlanShape RollPlanShapeOf(int32_t kind, int32_t width, int32_t height);

// Writes RollPlanShapeOf(look.kind, width, height).lineCount texels of 4
// bytes into `texels`: the frame of `progress` by the frame rule (the
// endpoints show the first or second image whole, whatever `reverse`).
void RollBuildLinePlan(uint8_t* texels, int32_t width, int32_t height, float progress, const RollLook& look);
