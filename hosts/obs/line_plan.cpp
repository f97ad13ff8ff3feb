/*
 * Turns one frame of the roll into a table of texels, one per column or row, saying how each line
 * is painted. The shape comes first, since it gives the line count. An endpoint or a kind without
 * a direction fills the table with a single treatment; otherwise the geometry's zones split it
 * into leading base lines, the band and trailing reveal lines. The caller owns the buffer, and
 * nothing is kept between calls.
 */
#include "hosts/obs/line_plan.h"

#include "render/roll_directions.h"
#include "render/roll_geometry.h"

// The effect file decodes the treatment byte by these values.
static_assert(kLineCopyBase == 0 && kLineCopyReveal == 1 && kLineDarkenBase == 2 && kLineFill == 3,
              "roll_transition.effect's treatment codes");

namespace {

void Put(uint8_t* texel, RollLineOp op, uint8_t b0, uint8_t b1, uint8_t b2) {
    texel[0] = b0;
    texel[1] = b1;
    texel[2] = b2;
    texel[3] = op;
}

void FillAll(uint8_t* texels, int32_t count, RollLineOp op) {
    for (int32_t i = 0; i < count; ++i) Put(texels + 4 * i, op, 0, 0, 0);
}

}  // namespace

RollPlanShape RollPlanShapeOf(int32_t kind, int32_t width, int32_t height) {
    const RollDirection* d = RollDirectionOfKind(kind);
    const bool columns = d != nullptr && d->axis == kRollLinesAreColumns;
    return {columns, columns ? width : height};
}

void RollBuildLinePlan(uint8_t* texels, int32_t width, int32_t height, float progress, const RollLook& look) {
    const RollPlanShape shape = RollPlanShapeOf(look.kind, width, height);
    const int32_t n = shape.lineCount;
    if (n <= 0) return;

    // The endpoints show one image whole. The shader's base and reveal are
    // the two images as RollImagesOf places them; two stand-ins tell where
    // the first one went.
    const RollEndpoint endpoint = RollEndpointOf(progress);
    if (endpoint != kRollBetween) {
        const uint8_t images[2] = {0, 0};
        const bool firstIsBase = RollImagesOf(&images[0], &images[1], look.reverse).base == &images[0];
        const bool showFirst = endpoint == kRollAtFirst;
        // At the second endpoint showFirst is false: if the first image is the base, the two flags
        // differ and reveal is copied; if it is the reveal, they match and base is copied.
        FillAll(texels, n, showFirst == firstIsBase ? kLineCopyBase : kLineCopyReveal);
        return;
    }
    const RollDirection* d = RollDirectionOfKind(look.kind);
    // Tested after the endpoints, so a kind without a direction still ends on the second image.
    if (d == nullptr) {
        FillAll(texels, n, kLineCopyBase);
        return;
    }

    const RollGeometry g = RollGeometryFor(n, shape.columns ? kColumnRadiusFactor : kRowRadiusFactor,
                                           RollPercentOf(progress, look.reverse));
    const RollZones z = RollZonesOf(g);
    // Line t and its back-face source lie on the columns or rows the
    // direction puts them on.
    const auto at = [&](int32_t t) { return RollLineIndex(d->start, n, t); };

    for (int32_t t = 0; t < z.leadEnd; ++t) Put(texels + 4 * at(t), kLineCopyBase, 0, 0, 0);
    for (int32_t t = z.leadEnd; t < z.trailBegin; ++t) {
        const RollLinePlan plan = RollPlanBandLine(g, t, look.colour);
        uint8_t* texel = texels + 4 * at(t);
        switch (plan.op) {
            case kLineDarkenBase: {
                // The plan counts source along the roll, but the shader fetches by memory index,
                // hence the mapping through at().
                const int32_t source = at(plan.source);
                // Source 1000 is stored as 232, 3 (3 * 256 + 232); two bytes reach 65535 at most.
                Put(texel, kLineDarkenBase, static_cast<uint8_t>(source & 0xFF), static_cast<uint8_t>(source >> 8), 0);
                break;
            }
            case kLineFill:
                Put(texel, kLineFill, plan.fill[0], plan.fill[1], plan.fill[2]);
                break;
            default:
                Put(texel, plan.op, 0, 0, 0);
                break;
        }
    }
    for (int32_t t = z.trailBegin; t < n; ++t) Put(texels + 4 * at(t), kLineCopyReveal, 0, 0, 0);
}
