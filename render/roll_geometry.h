// The geometry of the rolling cylinder, for any line axis.
//
// Every value is an IEEE double, each step rounded in the order written and
// none fused with the next (the build passes -ffp-contract=off), so every
// build decides every line alike.
#pragma once

#include <math.h>
#include <stdint.h>

#include "render/roll.h"

// Roll radius per line of the region: rows (kinds 3, 4) and columns (1, 2).
constexpr double kRowRadiusFactor = 0.09708441187218216;
constexpr double kColumnRadiusFactor = 0.06525345715999128;
// Half of 3.141596: a quarter turn, slightly more than a true one.
constexpr double kQuarterTurn = 1.570798;

struct RollGeometry {
    int32_t lineCount;  // N
    double lines;       // N as a double
    double lastLine;    // N - 1
    double radius;      // R
    double axis;        // A: line position of the cylinder's axis
    double leadLimit;   // A - R: lowest line position of the band
    double trailLimit;  // A + R: highest line position of the band
    // Whether the wrap position decides alike for every band line: Z is
    // monotonic in the angle, so when even the largest angle the arc cosine
    // returns (at X = -1) gives no overhang, every band line is cylinder
    // face; when even the smallest (at X = 1) gives one, every band line is
    // overhang. Such lines need no arc cosine of their own to be decided.
    bool allCylinder;
    bool allOverhang;
    // The same for single lines, by X: a line with X at or below
    // `overhangUpTo` is overhang, and one with X at or above `cylinderFrom`
    // is cylinder face, whatever angle an arc cosine accurate to 1e-9
    // returns for it. Only lines in between, a tiny stretch around the
    // switch, need their own arc cosine to be decided. (-inf and +inf when
    // nothing is certain.)
    double overhangUpTo;
    double cylinderFrom;
};

// Per-call values for `lineCount` > 0 lines.
RollGeometry RollGeometryFor(int32_t lineCount, double radiusFactor, float percent);

// The three zones as line ranges: lead zone [0, leadEnd), band
// [leadEnd, trailBegin), trail zone [trailBegin, N). The lead and trail zones
// are each one contiguous run, so only band lines need a decision of their own.
struct RollZones {
    int32_t leadEnd;
    int32_t trailBegin;
};

RollZones RollZonesOf(const RollGeometry& g);

// What a line of the output becomes. Lines of the lead zone and of the
// overhang before the axis copy the base image; lines of the trail zone, and
// back-face lines whose source lies past the last line, copy the reveal
// image; other back-face lines darken base line `source`; cylinder-face lines
// are filled with one shaded colour.
enum RollLineOp : uint8_t {
    kLineCopyBase,
    kLineCopyReveal,
    kLineDarkenBase,
    kLineFill,
};

struct RollLinePlan {
    RollLineOp op;
    int32_t source;   // for kLineDarkenBase: the base line read, in [t, N)
    uint8_t fill[4];  // for kLineFill: bytes 0 to 3 of every pixel (alpha 255)
};

// Z for angle a: (a + 1.570798) x R + A.
inline double RollWrapAt(const RollGeometry& g, double angle) { return (angle + kQuarterTurn) * g.radius + g.axis; }

// An arc cosine of x in [-1, 1] from a short series, without the library
// call (which costs tens of nanoseconds, and about 60 under Wine), within
// kRollArcCosineEstimateError of the true one. The arc sine's Taylor series
// has positive, falling coefficients c(k) = (2k)! / (4^k k!^2 (2k + 1)), so
// cut after z^19 at |z| <= 1/2 it is short by less than
// c(10) z^21 / (1 - z^2) < 5.4e-9; above 1/2 in size, x is taken through
// acos(x) = 2 asin(sqrt((1 - x) / 2)) (or pi minus that for negative x),
// which doubles that. Rounding adds under 1e-13.
constexpr double kRollArcCosineEstimateError = 1.1e-8;

inline double RollArcSineSeries(double z) {
    // c(1) z^3 + ... + c(9) z^19 as a polynomial in z^2, in pairs (Estrin's
    // scheme): the pairs do not wait for each other.
    const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const double p01 = 3.0 / 40.0 * z2 + 1.0 / 6.0;
    const double p23 = 35.0 / 1152.0 * z2 + 5.0 / 112.0;
    const double p45 = 231.0 / 13312.0 * z2 + 63.0 / 2816.0;
    const double p67 = 6435.0 / 557056.0 * z2 + 143.0 / 10240.0;
    const double p8 = 12155.0 / 1245184.0;
    const double low = p23 * z4 + p01;
    const double high = p8 * z4 + p67;
    const double sum = (high * z4 + p45) * z8 + low;
    return sum * z2 * z + z;
}

inline double RollArcCosineEstimate(double x) {
    constexpr double kPi = 3.141592653589793;
    if (x > 0.5) return 2.0 * RollArcSineSeries(sqrt((1.0 - x) * 0.5));
    if (x < -0.5) return kPi - 2.0 * RollArcSineSeries(sqrt((1.0 + x) * 0.5));
    return kPi * 0.5 - RollArcSineSeries(x);
}

// An overhang line past the axis, at X = x, from bounds on its angle where
// they settle it: darkens base line `plan.source` or copies the reveal image,
// as it would with the library's arc cosine. Any arc cosine accurate to 1e-9
// lies within the slack of the estimate, and the back position as computed
// falls as the angle rises (each rounded step is monotonic), so the bounds'
// back positions enclose the one of the library's angle. Returns false, with
// `plan` untouched, where they do not settle it (a back position within a
// few 1e-8 of R of a whole line or of N).
inline bool RollBackFaceFromEstimate(const RollGeometry& g, double x, RollLinePlan& plan) {
    constexpr double kSlack = kRollArcCosineEstimateError + 1e-9 + 1e-12;
    const double estimate = RollArcCosineEstimate(x);
    const double backLow = (kQuarterTurn - (estimate + kSlack)) * g.radius + g.axis;
    const double backHigh = (kQuarterTurn - (estimate - kSlack)) * g.radius + g.axis;
    if (backLow >= g.lines) {
        plan.op = kLineCopyReveal;
        return true;
    }
    if (backLow >= 0.0 && backHigh < g.lines && static_cast<int32_t>(backLow) == static_cast<int32_t>(backHigh)) {
        plan.op = kLineDarkenBase;
        plan.source = static_cast<int32_t>(backLow);
        return true;
    }
    return false;
}

// One colour value shaded by s <= 1, so the product is at most 255; a product
// below 0 (a line a rounding error past the band's edge) gives 0.
inline uint8_t RollShade(uint8_t c, double s) {
    const double v = static_cast<double>(c) * s;
    return v > 0.0 ? static_cast<uint8_t>(static_cast<int32_t>(v)) : 0;
}

// The treatment of band line t (leadEnd <= t < trailBegin). At most one arc
// cosine, and none unless the line is back face or lies right at the switch
// between overhang and cylinder face. Inline, so that the painters' loops
// over band lines keep the plan in registers.
inline RollLinePlan RollPlanBandLine(const RollGeometry& g, int32_t t, RollColour colour) {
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
    bool angleKnown = false;
    double angle = 0.0;
    if (!inDomain || g.allCylinder || x >= g.cylinderFrom) {
        overhang = false;
    } else if (g.allOverhang || x <= g.overhangUpTo) {
        overhang = true;
    } else {
        angle = acos(x);
        angleKnown = true;
        overhang = RollWrapAt(g, angle) > g.lastLine;
    }

    if (overhang) {
        // Overhang: the rolled sheet does not yet reach around the cylinder.
        if (g.axis > line) {
            plan.op = kLineCopyBase;
            return plan;
        }
        if (!angleKnown) {
            if (RollBackFaceFromEstimate(g, x, plan)) return plan;
            angle = acos(x);
        }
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
    for (int i = 0; i < 3; ++i) plan.fill[i] = RollShade(colour.c[i], s);
    return plan;
}

// Back-face darkening of one byte: down by 4, never below 0. Written as
// b - min(b, 4) so that loops over it become vector min and subtract.
inline uint8_t RollDarken(uint8_t b) { return static_cast<uint8_t>(b - (b < 4 ? b : 4)); }
