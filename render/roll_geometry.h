// The geometry of the rolling cylinder, for any line axis.
//
// Every value is an IEEE double, each step rounded in the order written and
// none fused with the next (the build passes -ffp-contract=off), so every
// build decides every line alike.
#pragma once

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

// The treatment of band line t (leadEnd <= t < trailBegin). At most one arc
// cosine: none when the geometry already decides every band line alike, and
// the line is then cylinder face or overhang before the axis.
RollLinePlan RollPlanBandLine(const RollGeometry& g, int32_t t, RollColour colour);

// Back-face darkening of one byte: down by 4, never below 0. Written as
// b - min(b, 4) so that loops over it become vector min and subtract.
inline uint8_t RollDarken(uint8_t b) { return static_cast<uint8_t>(b - (b < 4 ? b : 4)); }
