// Kinds 1 and 2: the roll's lines are the region's pixel columns.
//
// The picture is walked row by row, not column by column: every column's
// treatment is decided once per call, and each row is then the lead run
// copied from the base image, the band's few pixels, and the trail run copied
// from the reveal image. The band's decisions sit in a fixed table on the
// stack; a band wider than the table is painted a table's worth at a time.
#include "render/roll_geometry.h"
#include "render/roll_paint.h"
#include "render/row_ops.h"

namespace {

constexpr int32_t kBandChunk = 256;

// One band column: where it is written and what it becomes.
struct BandColumn {
    RollLineOp op;
    uint8_t fill[3];
    int32_t column;  // byte offset of the pixel written, in a row
    int32_t source;  // byte offset of the pixel read, in a row
};

}  // namespace

void RollPaintHorizontal(const RollAreas& areas, float percent, int32_t kind, RollColour colour) {
    const int32_t n = areas.width;
    if (n <= 0) return;
    const RollGeometry g = RollGeometryFor(n, kColumnRadiusFactor, percent);
    if (areas.height <= 0) return;

    const bool mirrored = kind == kRollFromFirstColumn;
    // Kind 1 paints line t into column t, kind 2 into column N - 1 - t; the
    // back face's source line maps the same way.
    auto column = [&](int32_t line) -> int32_t { return mirrored ? n - 1 - line : line; };

    const RollZones z = RollZonesOf(g);
    // Columns of the lead and trail runs, as [first, first + count).
    const int32_t leadCount = z.leadEnd;
    const int32_t trailCount = n - z.trailBegin;
    const int32_t leadFirst = mirrored ? n - leadCount : 0;
    const int32_t trailFirst = mirrored ? 0 : z.trailBegin;
    const size_t leadByte = 3 * static_cast<size_t>(leadFirst);
    const size_t trailByte = 3 * static_cast<size_t>(trailFirst);
    const size_t leadBytes = 3 * static_cast<size_t>(leadCount);
    const size_t trailBytes = 3 * static_cast<size_t>(trailCount);

    BandColumn band[kBandChunk];
    int32_t next = z.leadEnd;
    bool firstPass = true;
    do {
        const int32_t count = z.trailBegin - next < kBandChunk ? z.trailBegin - next : kBandChunk;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t t = next + i;
            const RollLinePlan plan = RollPlanBandLine(g, t, colour);
            BandColumn& b = band[i];
            b.op = plan.op;
            b.fill[0] = plan.fill[0];
            b.fill[1] = plan.fill[1];
            b.fill[2] = plan.fill[2];
            b.column = 3 * column(t);
            b.source = plan.op == kLineDarkenBase ? 3 * column(plan.source) : b.column;
        }

        for (int32_t k = 0; k < areas.height; ++k) {
            const ptrdiff_t rowOffset = k * areas.rowStride;
            const uint8_t* base = areas.base + rowOffset;
            const uint8_t* reveal = areas.reveal + rowOffset;
            uint8_t* out = areas.output + rowOffset;
            if (firstPass) {
                RowCopy(out + leadByte, base + leadByte, leadBytes);
                RowCopy(out + trailByte, reveal + trailByte, trailBytes);
            }
            for (int32_t i = 0; i < count; ++i) {
                const BandColumn& b = band[i];
                uint8_t* px = out + b.column;
                switch (b.op) {
                    case kLineCopyBase:
                        memcpy(px, base + b.source, 3);
                        break;
                    case kLineCopyReveal:
                        memcpy(px, reveal + b.source, 3);
                        break;
                    case kLineDarkenBase:
                        px[0] = RollDarken(base[b.source]);
                        px[1] = RollDarken(base[b.source + 1]);
                        px[2] = RollDarken(base[b.source + 2]);
                        break;
                    case kLineFill:
                        memcpy(px, b.fill, 3);
                        break;
                }
            }
        }
        next += count;
        firstPass = false;
    } while (next < z.trailBegin);
}
