#include "render/roll_geometry.h"

#include <math.h>

namespace {

// Z for angle a: (a + 1.570798) x R + A.
double WrapAt(const RollGeometry& g, double angle) { return (angle + kQuarterTurn) * g.radius + g.axis; }

// Clamps a whole-valued double into [lo, hi] before converting it, so that
// infinities and out-of-range values convert safely; NaN gives `hi`.
int32_t ClampLine(double v, int32_t lo, int32_t hi) {
    if (!(v < static_cast<double>(hi))) return hi;
    if (v < static_cast<double>(lo)) return lo;
    return static_cast<int32_t>(v);
}

uint8_t Shade(uint8_t c, double s) {
    const double v = static_cast<double>(c) * s;
    // s <= 1, so v <= 255; a product below 0 (a line a rounding error past
    // the band's edge) gives 0.
    return v > 0.0 ? static_cast<uint8_t>(static_cast<int32_t>(v)) : 0;
}


}  // namespace

RollGeometry RollGeometryFor(int32_t lineCount, double radiusFactor, float percent) {
    RollGeometry g;
    g.lineCount = lineCount;
    g.lines = static_cast<double>(lineCount);
    g.lastLine = g.lines - 1.0;
    g.radius = g.lines * radiusFactor;
    // A multiplication by 0.01, not a division by 100: they round differently.
    const double fraction = static_cast<double>(percent) * 0.01;
    g.axis = ((1.0 - g.radius) - g.lines) * fraction + g.lastLine;
    g.leadLimit = g.axis - g.radius;
    g.trailLimit = g.axis + g.radius;
    g.allCylinder = !(WrapAt(g, acos(-1.0)) > g.lastLine);
    g.allOverhang = WrapAt(g, acos(1.0)) > g.lastLine;
    return g;
}

RollZones RollZonesOf(const RollGeometry& g) {
    const int32_t n = g.lineCount;
    RollZones z;
    // Line t is lead zone when t < A - R (and every line is when A - R is not
    // a number): exactly the lines below ceil(A - R).
    z.leadEnd = ClampLine(ceil(g.leadLimit), 0, n);
    // Line t is trail zone when t > A + R: the lines from floor(A + R) + 1 on.
    z.trailBegin = ClampLine(floor(g.trailLimit) + 1.0, z.leadEnd, n);
    return z;
}

RollLinePlan RollPlanBandLine(const RollGeometry& g, int32_t t, RollColour colour) {
    RollLinePlan plan;
    plan.source = t;
    plan.fill[0] = plan.fill[1] = plan.fill[2] = 0;
    plan.fill[3] = 255;

    const double line = static_cast<double>(t);
    const double x = (line - g.axis) / g.radius;
    // Outside -1..1 (a rounding error past a band edge) the arc cosine is not
    // a number, and so is Z: cylinder face.
    const bool inDomain = x >= -1.0 && x <= 1.0;
    bool overhang;
    double angle = 0.0;
    if (!inDomain || g.allCylinder) {
        overhang = false;
    } else if (g.allOverhang) {
        overhang = true;
    } else {
        angle = acos(x);
        overhang = WrapAt(g, angle) > g.lastLine;
    }

    if (overhang) {
        // Overhang: the rolled sheet does not yet reach around the cylinder.
        if (g.axis > line) {
            plan.op = kLineCopyBase;
            return plan;
        }
        if (g.allOverhang) angle = acos(x);
        const double back = (kQuarterTurn - angle) * g.radius + g.axis;
        // back >= t >= 0 here; comparing before truncating keeps the
        // conversion in range.
        if (back < g.lines) {
            plan.op = kLineDarkenBase;
            plan.source = static_cast<int32_t>(back);
        } else {
            plan.op = kLineCopyReveal;
        }
        return plan;
    }

    // Cylinder face, also when the wrap position is not a number.
    const double s = x < 0.0 ? 1.0 + x : 1.0 - x;
    plan.op = kLineFill;
    for (int i = 0; i < 3; ++i) plan.fill[i] = Shade(colour.c[i], s);
    return plan;
}
