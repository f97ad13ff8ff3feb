// Kinds 3 and 4: the roll's lines are the region's memory rows, so every
// line is one whole row copied, darkened or filled. The lead and trail zones
// are each one run of rows, copied as a block where rows are contiguous.
#include "render/roll_geometry.h"
#include "render/roll_paint.h"
#include "render/row_ops.h"

void RollPaintVertical(const RollAreas& areas, float percent, int32_t kind, RollColour colour) {
    const int32_t n = areas.height;
    if (n <= 0) return;
    const RollGeometry g = RollGeometryFor(n, kRowRadiusFactor, percent);
    if (areas.width <= 0) return;

    const size_t rowBytes = static_cast<size_t>(areas.pixelSize) * static_cast<size_t>(areas.width);
    const ptrdiff_t stride = areas.rowStride;
    const bool fromLast = kind == kRollFromLastRow;
    // Kind 4 paints line t into memory row t; kind 3 into row N - 1 - t.
    auto row = [&](int32_t line) -> ptrdiff_t { return (fromLast ? line : n - 1 - line) * stride; };

    const RollZones z = RollZonesOf(g);
    const int32_t leadCount = z.leadEnd;
    const int32_t trailCount = n - z.trailBegin;
    // The lowest memory row of each zone.
    const ptrdiff_t leadRow = fromLast ? 0 : row(leadCount - 1);
    const ptrdiff_t trailRow = fromLast ? row(z.trailBegin) : 0;
    // Everything is painted in ascending memory order, kind 3 too (its band
    // lines descend), so that the reads and writes run forward through
    // memory, as the hardware fetches ahead best.
    const auto copyLead = [&] {
        if (leadCount > 0) RowsCopy(areas.output + leadRow, areas.base + leadRow, rowBytes, stride, leadCount);
    };
    const auto copyTrail = [&] {
        if (trailCount > 0) RowsCopy(areas.output + trailRow, areas.reveal + trailRow, rowBytes, stride, trailCount);
    };
    if (fromLast) copyLead(); else copyTrail();

    const int32_t bandCount = z.trailBegin - z.leadEnd;
    for (int32_t i = 0; i < bandCount; ++i) {
        const int32_t t = fromLast ? z.leadEnd + i : z.trailBegin - 1 - i;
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
                RowDarkenPixels(out, areas.base + row(plan.source), rowBytes, areas.pixelSize);
                break;
            case kLineFill:
                RowFill(out, plan.fill, static_cast<size_t>(areas.width), areas.pixelSize);
                break;
        }
    }

    if (fromLast) copyTrail(); else copyLead();
}
