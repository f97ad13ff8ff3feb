// The renderer's worked examples, checked for both kinds of each axis on the
// module's renderer and on the reference renderer alike.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "frames.h"
#include "reference_roll.h"
#include "render/roll.h"
#include "render/roll_geometry.h"

namespace {

// What FromRules writes to an output line: Base and Reveal copy the same position of that picture,
// Darken passes a base line through RollDarken, and Fill repeats one colour.
enum class Line { Base, Reveal, Darken, Fill };

// Lines first..last become `what` (Darken reads base line `source`).
struct LineRule {
    // Both ends are inclusive, so {4, 4} is a single line. Lines are counted along the roll's axis
    // rather than as rows or columns of the picture; At maps them, which lets one rule serve both
    // kinds. `source` matters only for Darken and `fill` only for Fill.
    int32_t first, last;
    Line what;
    int32_t source;
    uint8_t fill[3];
};

struct Example {
    const char* name;
    bool columns;  // kinds 1 and 2, else 3 and 4
    int32_t width, height;
    float percent;
    uint8_t colour[3];
    std::vector<LineRule> lines;
};

const Example kExamples[] = {
    {"rows height 10 at 50", false, 4, 10, 50.0f, {200, 100, 50},
     {{0, 3, Line::Base, 0, {}}, {4, 4, Line::Fill, 0, {196, 98, 49}}, {5, 9, Line::Reveal, 0, {}}}},
    {"rows height 28 at 12.5, back face", false, 3, 28, 12.5f, {200, 100, 50},
     {{0, 23, Line::Base, 0, {}},
      {24, 24, Line::Darken, 24, {}},
      {25, 25, Line::Darken, 25, {}},
      {26, 26, Line::Darken, 27, {}},
      {27, 27, Line::Reveal, 0, {}}}},
    {"columns width 20 at 15", true, 20, 3, 15.0f, {200, 100, 50},
     {{0, 15, Line::Base, 0, {}},
      {16, 16, Line::Darken, 16, {}},
      {17, 17, Line::Fill, 0, {39, 19, 9}},
      {18, 19, Line::Reveal, 0, {}}}},
};

// Byte offset of pixel `along` of line `line` for the kind.
ptrdiff_t At(int32_t kind, int32_t n, int32_t line, int32_t along, ptrdiff_t stride) {
    switch (kind) {
        case 1: return along * stride + 3 * line;
        case 2: return along * stride + 3 * (n - 1 - line);
        case 3: return (n - 1 - line) * stride + 3 * along;
        default: return line * stride + 3 * along;
    }
}

// The output region a line-by-line description gives, on the output's old bytes.
std::vector<uint8_t> FromRules(const Example& e, int32_t kind, const GuardedFrame& base, const GuardedFrame& reveal,
                               const GuardedFrame& out) {
    // Copies the whole storage, guard bytes included, so the later comparison also catches writes
    // outside the region.
    std::vector<uint8_t> expected = out.storage;
    uint8_t* px = expected.data() + kGuardBytes;
    const int32_t n = e.columns ? e.width : e.height;
    const int32_t along = e.columns ? e.height : e.width;
    for (const LineRule& r : e.lines) {
        for (int32_t t = r.first; t <= r.last; ++t) {
            for (int32_t k = 0; k < along; ++k) {
                // All three frames have the same size, so the stride of `out` serves for reading
                // the pictures as well as for writing.
                uint8_t* o = px + At(kind, n, t, k, out.stride);
                for (int i = 0; i < 3; ++i) {
                    switch (r.what) {
                        case Line::Base: o[i] = base.pixels()[At(kind, n, t, k, out.stride) + i]; break;
                        case Line::Reveal: o[i] = reveal.pixels()[At(kind, n, t, k, out.stride) + i]; break;
                        case Line::Darken: o[i] = RollDarken(base.pixels()[At(kind, n, r.source, k, out.stride) + i]); break;
                        case Line::Fill: o[i] = r.fill[i]; break;
                    }
                }
            }
        }
    }
    return expected;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Example.
// Failures then show the example's name instead of its raw bytes.
void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

class WorkedExample : public ::testing::TestWithParam<Example> {};

// The expected bytes come from the line rules, not from either renderer. Darkened lines do go
// through RollDarken, however, so the actual darkened numbers are pinned by ColumnsBackFaceBytes
// below.
TEST_P(WorkedExample, BothKindsOnModuleAndReference) {
    const Example& e = GetParam();
    std::mt19937 rng(7);
    GuardedFrame base(e.width, e.height), reveal(e.width, e.height), out(e.width, e.height);
    base.Randomise(rng);
    reveal.Randomise(rng);
    out.Randomise(rng);
    for (int32_t kind : e.columns ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{3, 4}) {
        SCOPED_TRACE(kind);
        const std::vector<uint8_t> expected = FromRules(e, kind, base, reveal, out);

        // Each renderer gets a fresh copy of `out`, the same old bytes that `expected` was built
        // on. Rendering into `out` itself would leave pixels behind for the next kind.
        GuardedFrame module = out;
        RollRender(base.pixels(), reveal.pixels(), module.pixels(), e.width, e.height, 3, e.percent, kind,
                   static_cast<int32_t>(out.stride), RollColour{{e.colour[0], e.colour[1], e.colour[2]}});
        EXPECT_EQ(module.storage, expected) << "module renderer";

        GuardedFrame reference = out;
        ReferenceRollRender(base.pixels(), reveal.pixels(), reference.pixels(), e.width, e.height, e.percent, kind,
                            static_cast<int32_t>(out.stride), e.colour);
        EXPECT_EQ(reference.storage, expected) << "reference renderer";
    }
}

// Tests are named by index because GoogleTest allows no spaces or punctuation in parameter names,
// and the example names contain both.
INSTANTIATE_TEST_SUITE_P(Examples, WorkedExample, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return "Example" + std::to_string(info.index); });

// Column example 1 with its own pictures: the darkened pixel's value, and
// kind 2 reading its back face from the mirrored column.
TEST(WorkedExample, ColumnsBackFaceBytes) {
    const int32_t w = 20;
    GuardedFrame base(w, 1), reveal(w, 1), out(w, 1);
    for (int32_t c = 0; c < w; ++c) {
        // The first byte encodes the column (at most 190, so it fits), which shows in the output
        // which column a pixel was read from.
        const uint8_t px[3] = {static_cast<uint8_t>(10 * c), 100, 150};
        memcpy(base.at(c, 0), px, 3);
        const uint8_t rv[3] = {1, 2, 3};
        memcpy(reveal.at(c, 0), rv, 3);
    }
    struct Spot {
        int32_t kind, column;
        uint8_t px[3];
    };
    const Spot spots[] = {
        {1, 15, {150, 100, 150}}, {1, 16, {156, 96, 146}}, {1, 17, {39, 19, 9}}, {1, 18, {1, 2, 3}},
        {2, 1, {1, 2, 3}},        {2, 2, {39, 19, 9}},     {2, 3, {26, 96, 146}}, {2, 4, {40, 100, 150}},
    };
    for (const Spot& s : spots) {
        RollRender(base.pixels(), reveal.pixels(), out.pixels(), w, 1, 3, 15.0f, s.kind, static_cast<int32_t>(out.stride),
                   RollColour{{200, 100, 50}});
        EXPECT_EQ(0, memcmp(out.at(s.column, 0), s.px, 3)) << "kind " << s.kind << " column " << s.column;
    }
}

// Column example 2: a back-face line that reads the next column.
TEST(WorkedExample, ColumnsBackFaceReadsNeighbour) {
    const int32_t w = 98, h = 2;
    std::mt19937 rng(11);
    GuardedFrame base(w, h), reveal(w, h), out(w, h);
    base.Randomise(rng);
    reveal.Randomise(rng);
    struct Spot {
        int32_t kind, column, darkenedFrom;  // -1: the pixel is (0, 0, 0)
    };
    const Spot spots[] = {{1, 91, 92}, {1, 92, -1}, {2, 6, 5}, {2, 5, -1}};
    for (const Spot& s : spots) {
        // Fresh random bytes before each render keep a result of the previous spot from satisfying
        // this one.
        out.Randomise(rng);
        RollRender(base.pixels(), reveal.pixels(), out.pixels(), w, h, 3, 11.0f, s.kind,
                   static_cast<int32_t>(out.stride), RollColour{{255, 255, 255}});
        for (int32_t k = 0; k < h; ++k) {
            for (int i = 0; i < 3; ++i) {
                const uint8_t want = s.darkenedFrom < 0 ? 0 : RollDarken(base.at(s.darkenedFrom, k)[i]);
                EXPECT_EQ(out.at(s.column, k)[i], want) << "kind " << s.kind << " column " << s.column;
            }
        }
    }
}

TEST(RollGeometry, WorkedValues) {
    const RollGeometry rows10 = RollGeometryFor(10, kRowRadiusFactor, 50.0f);
    EXPECT_EQ(rows10.radius, 0.9708441187218215);
    EXPECT_EQ(rows10.axis, 4.014577940639089);
    EXPECT_EQ(rows10.leadLimit, 3.043733821917268);
    EXPECT_EQ(rows10.trailLimit, 4.985422059360911);

    const RollGeometry rows28 = RollGeometryFor(28, kRowRadiusFactor, 12.5f);
    EXPECT_EQ(rows28.radius, 2.7183635324211);
    EXPECT_EQ(rows28.axis, 23.28520455844736);
    EXPECT_EQ(rows28.leadLimit, 20.56684102602626);
    EXPECT_EQ(rows28.trailLimit, 26.003568090868463);

    const RollGeometry cols20 = RollGeometryFor(20, kColumnRadiusFactor, 15.0f);
    EXPECT_NEAR(cols20.radius, 1.305069, 1e-6);
    EXPECT_NEAR(cols20.axis, 15.954240, 1e-6);

    const RollGeometry cols98 = RollGeometryFor(98, kColumnRadiusFactor, 11.0f);
    EXPECT_NEAR(cols98.radius, 6.394839, 1e-6);
    EXPECT_NEAR(cols98.axis, 85.626568, 1e-6);
    const RollLinePlan line91 = RollPlanBandLine(cols98, 91, RollColour{{9, 9, 9}});
    EXPECT_EQ(line91.op, kLineDarkenBase);
    EXPECT_EQ(line91.source, 92);
}

// Where every band line decides alike, no line needs its own arc cosine.
TEST(RollGeometry, BandsThatDecideAlike) {
    struct Case {
        int32_t lines;
        double factor;
        float percent;
        bool allCylinder, allOverhang;
    };
    const Case cases[] = {
        {10, kRowRadiusFactor, 50.0f, true, false},      // line 4: cylinder face
        {28, kRowRadiusFactor, 12.5f, false, true},      // lines 21 to 26: overhang
        {20, kColumnRadiusFactor, 15.0f, false, false},  // lines 15, 16 overhang, 17 cylinder
        {98, kColumnRadiusFactor, 11.0f, false, false},
        {500, kRowRadiusFactor, 0.0f, false, true},
        {500, kRowRadiusFactor, 100.0f, true, false},
    };
    for (const Case& c : cases) {
        const RollGeometry g = RollGeometryFor(c.lines, c.factor, c.percent);
        EXPECT_EQ(g.allCylinder, c.allCylinder) << c.lines << " lines at " << c.percent;
        EXPECT_EQ(g.allOverhang, c.allOverhang) << c.lines << " lines at " << c.percent;
    }
}

// The series that stands in for the library's arc cosine when deciding back
// face lines stays within its stated error over the whole domain: a fine
// grid, both ends, and either side of the switches at -1/2 and 1/2.
TEST(RollGeometry, ArcCosineEstimateStaysWithinItsError) {
    std::vector<double> xs = {-1.0, 1.0, 0.0, -0.0, 0.5, -0.5, nextafter(0.5, 1.0), nextafter(-0.5, -1.0),
                              nextafter(1.0, 0.0), nextafter(-1.0, 0.0), 1e-300, -1e-300};
    // Each x is computed from i rather than by repeated addition, so rounding errors do not build
    // up over two million steps.
    for (int i = 0; i <= 2000000; ++i) xs.push_back(-1.0 + i * 1e-6);
    double worst = 0.0;
    for (double x : xs) {
        const double error = fabs(RollArcCosineEstimate(x) - acos(x));
        // Stops at the first x out of bounds instead of reporting a failure for each remaining
        // grid point. A NaN from the estimate fails here too, since it compares false.
        ASSERT_LE(error, kRollArcCosineEstimateError) << "x = " << x;
        worst = error > worst ? error : worst;
    }
    // The bound is not slack either: the series is cut where it is needed.
    EXPECT_GT(worst, kRollArcCosineEstimateError / 4);
}

TEST(RollGeometry, RadiusFactorsAreTheStatedDoubles) {
    uint64_t bits;
    // Comparing the bit pattern pins all 64 bits of the row factor. The column factor is pinned by
    // its quotient, whose divisor must stay 3.141596 as written: the library's pi would give a
    // different double.
    memcpy(&bits, &kRowRadiusFactor, 8);
    EXPECT_EQ(bits, 0x3FB8DA8625F14235u);
    EXPECT_EQ(kColumnRadiusFactor, 0.205 / 3.141596);
}

}  // namespace
