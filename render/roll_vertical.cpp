// The roll's lines are the region's memory rows, so every
// line is one whole row copied, darkened or filled. The lead and trail zones
// are each one run of rows, copied as a block where rows are contiguous.
#include "render/roll_geometry.h"
#include "render/roll_paint.h"
#include "render/row_ops.h"

namespace {

// Memory rows [begin, end).
struct RowRange {
    int32_t begin, end;
};

RowRange Clip(RowRange r, int32_t begin, int32_t end) {
    RowRange c = {r.begin > begin ? r.begin : begin, r.end < end ? r.end : end};
    if (c.end < c.begin) c.end = c.begin;
    return c;
}

}  // namespace

void RollPaintVertical(const RollAreas& areas, float percent, RollStart start, RollColour colour, int32_t rowBegin,
                       int32_t rowEnd) {
    const int32_t n = areas.height;
    if (n <= 0 || rowBegin >= rowEnd) return;
    const RollGeometry g = RollGeometryFor(n, kRowRadiusFactor, percent);
    if (areas.width <= 0) return;

    const size_t rowBytes = static_cast<size_t>(areas.pixelSize) * static_cast<size_t>(areas.width);
    const ptrdiff_t stride = areas.rowStride;
    // From the last row, line t lies on memory row t; from the first, on
    // row N - 1 - t.
    const bool fromLast = start == kRollStartsAtLast;
    const RollZones z = RollZonesOf(g);
    const RowRange lines[3] = {{0, z.leadEnd}, {z.leadEnd, z.trailBegin}, {z.trailBegin, n}};
    auto rowsOf = [&](RowRange l) { return fromLast ? l : RowRange{n - l.end, n - l.begin}; };
    const RowRange lead = Clip(rowsOf(lines[0]), rowBegin, rowEnd);
    const RowRange band = Clip(rowsOf(lines[1]), rowBegin, rowEnd);
    const RowRange trail = Clip(rowsOf(lines[2]), rowBegin, rowEnd);

    const auto copy = [&](RowRange r, const uint8_t* from) {
        const ptrdiff_t at = r.begin * stride;
        if (r.end > r.begin) RowsCopy(areas.output + at, from + at, rowBytes, stride, r.end - r.begin);
    };
    // Everything is painted in ascending memory order, from the first row
    // too (its band lines descend), so that the reads and writes run forward through
    // memory, as the hardware fetches ahead best.
    if (fromLast) copy(lead, areas.base); else copy(trail, areas.reveal);

    for (int32_t r = band.begin; r < band.end; ++r) {
        const int32_t t = fromLast ? r : n - 1 - r;
        const RollLinePlan plan = RollPlanBandLine(g, t, colour);
        const ptrdiff_t at = r * stride;
        uint8_t* out = areas.output + at;
        switch (plan.op) {
            case kLineCopyBase:
                RowCopy(out, areas.base + at, rowBytes);
                break;
            case kLineCopyReveal:
                RowCopy(out, areas.reveal + at, rowBytes);
                break;
            case kLineDarkenBase: {
                const int32_t source = fromLast ? plan.source : n - 1 - plan.source;
                RowDarkenPixels(out, areas.base + source * stride, rowBytes, areas.pixelSize);
                break;
            }
            case kLineFill:
                RowFill(out, plan.fill, static_cast<size_t>(areas.width), areas.pixelSize);
                break;
        }
    }

    if (fromLast) copy(trail, areas.reveal); else copy(lead, areas.base);
}
