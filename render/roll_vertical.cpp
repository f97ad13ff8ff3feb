// Kinds 3 and 4: the roll's lines are the region's memory rows, so every
// line is one whole row copied, darkened or filled.
#include "render/roll_geometry.h"
#include "render/roll_paint.h"
#include "render/row_ops.h"

void RollPaintVertical(const RollAreas& areas, float percent, int32_t kind, RollColour colour) {
    const int32_t n = areas.height;
    if (n <= 0) return;
    const RollGeometry g = RollGeometryFor(n, kRowRadiusFactor, percent);
    if (areas.width <= 0) return;

    const size_t rowBytes = 3 * static_cast<size_t>(areas.width);
    const ptrdiff_t stride = areas.rowStride;
    // Kind 4 paints line t into memory row t; kind 3 into row N - 1 - t.
    auto row = [&](int32_t line) -> ptrdiff_t {
        return (kind == kRollFromLastRow ? line : n - 1 - line) * stride;
    };

    const RollZones z = RollZonesOf(g);
    for (int32_t t = 0; t < z.leadEnd; ++t) RowCopy(areas.output + row(t), areas.base + row(t), rowBytes);
    for (int32_t t = z.leadEnd; t < z.trailBegin; ++t) {
        const RollLinePlan plan = RollPlanBandLine(g, t, colour);
        uint8_t* out = areas.output + row(t);
        switch (plan.op) {
            case kLineCopyBase:
                RowCopy(out, areas.base + row(t), rowBytes);
                break;
            case kLineCopyReveal:
                RowCopy(out, areas.reveal + row(t), rowBytes);
                break;
            case kLineDarkenBase:
                RowDarken(out, areas.base + row(plan.source), rowBytes);
                break;
            case kLineFill:
                RowFill3(out, plan.fill, static_cast<size_t>(areas.width));
                break;
        }
    }
    for (int32_t t = z.trailBegin; t < n; ++t) RowCopy(areas.output + row(t), areas.reveal + row(t), rowBytes);
}
