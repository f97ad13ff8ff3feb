#include "render/roll_geometry.h"

#include <math.h>

namespace {

// Clamps a whole-valued double into [lo, hi] before converting it, so that
// infinities and out-of-range values convert safely; NaN gives `hi`.
int32_t ClampLine(double v, int32_t lo, int32_t hi) {
    if (!(v < static_cast<double>(hi))) return hi;
    if (v < static_cast<double>(lo)) return lo;
    return static_cast<int32_t>(v);
}

// Z rounded is monotonic in the angle (each step is), so a line is overhang
// when its angle is at least any angle whose Z, as computed, exceeds the last
// line, and cylinder face when its angle is at most any whose Z does not.
// Two such angles are taken a little either side of where Z reaches the last
// line, and each is checked by computing its Z. An angle bound becomes a
// bound on X through the cosine (the arc cosine falls as X rises), widened
// by far more than the rounding of either function: 1e-9 in the angle and
// 1e-12 in X. Near 0 and pi the cosine is flat and the bound is left out.
void SetCertainLines(RollGeometry& g) {
    g.overhangUpTo = -INFINITY;
    g.cylinderFrom = INFINITY;
    const double reach = (g.lastLine - g.axis) / g.radius - kQuarterTurn;
    if (!isfinite(reach)) return;
    constexpr double kStep = 1e-6, kAngleSlack = 1e-9, kXSlack = 1e-12;
    constexpr double kLow = 1e-3, kHigh = 3.14;
    const double over = reach + kStep, under = reach - kStep;
    if (RollWrapAt(g, over) > g.lastLine) {
        const double b = over + kAngleSlack;
        if (b > kLow && b < kHigh) g.overhangUpTo = cos(b) - kXSlack;
    }
    if (!(RollWrapAt(g, under) > g.lastLine)) {
        const double b = under - kAngleSlack;
        if (b > kLow && b < kHigh) g.cylinderFrom = cos(b) + kXSlack;
    }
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
    g.allCylinder = !(RollWrapAt(g, acos(-1.0)) > g.lastLine);
    g.allOverhang = RollWrapAt(g, acos(1.0)) > g.lastLine;
    SetCertainLines(g);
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
