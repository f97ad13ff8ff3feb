// vxDLLApplyEffect through the loaded module, with real EffFrame bytes.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "frames.h"
#include "module_under_test.h"
#include "reference_roll.h"

namespace {

// Runs one call on the module and returns the whole output buffer, guards included.
std::vector<uint8_t> Apply(ApplyFixture& fx, int32_t enable = 1) {
    EXPECT_EQ(ModuleUnderTest().apply(enable, fx.record()), 1);
    return fx.out.storage;
}

// The output the region would get from `from` alone, with everything else as before.
std::vector<uint8_t> RegionFrom(const ApplyFixture& fx, const GuardedFrame& from) {
    std::vector<uint8_t> expected = fx.out.storage;
    const ApplyFields& f = fx.fields;
    for (int32_t y = 0; y < f.regionHeight; ++y) {
        const ptrdiff_t at = kGuardBytes + (f.regionY + y) * fx.out.stride + 3 * f.regionX;
        for (int32_t x = 0; x < 3 * f.regionWidth; ++x) expected[at + x] = from.storage[at + x];
    }
    return expected;
}

ApplyFields Fields(int32_t w, int32_t h) {
    ApplyFields f{};
    f.frameWidth = w;
    f.regionWidth = w;
    f.regionHeight = h;
    f.direction = 1;
    f.progress = 0.5f;
    return f;
}

TEST(ApplyEntry, DisabledReadsNothingAndWritesNothing) {
    EXPECT_EQ(ModuleUnderTest().apply(0, nullptr), 1);
    ApplyFixture fx(9, 7, 1);
    const std::vector<uint8_t> before = fx.out.storage;
    EXPECT_EQ(Apply(fx, 0), before);
}

TEST(ApplyEntry, EndpointsCopyOneSourceWhateverTheOtherFieldsSay) {
    struct Case {
        uint32_t progressBits;
        bool showsB;
    };
    const Case cases[] = {{0x00000000u, false}, {0x80000000u, false}, {0x3F800000u, true}};
    for (const Case& c : cases) {
        for (uint32_t options : {0u, 1u, 0xFFFFFFFFu}) {
            for (uint32_t direction : {0u, 1u, 4u, 15u}) {
                ApplyFixture fx(13, 9, c.progressBits + options + direction);
                ApplyFields f = Fields(13, 9);
                f.regionX = 2, f.regionY = 3, f.regionWidth = 7, f.regionHeight = 5;
                f.progress = FloatOf(c.progressBits);
                f.options = options;
                f.direction = direction;
                f.rollColour = 0xFFFFFFFFu;
                fx.SetFields(f);
                const std::vector<uint8_t> expected = RegionFrom(fx, c.showsB ? fx.b : fx.a);
                EXPECT_EQ(Apply(fx), expected) << std::hex << c.progressBits << " options " << options
                                               << " direction " << direction;
            }
        }
    }
}

// The percent and the base image that reach the renderer, seen through what
// it paints: the module's output must equal the reference renderer's for
// exactly this percent.
TEST(ApplyEntry, PercentAndBaseImage) {
    struct Case {
        float progress;
        bool reverse;
        float percent;
        bool baseIsB;
    };
    const float belowOne = nextafterf(1.0f, 0.0f);
    const float tiniest = FloatOf(1);
    const float point3 = 0.3f;
    const float point3Percent = point3 * 100.0f;
    ASSERT_GT(point3Percent, 30.0f);
    const Case cases[] = {
        {belowOne, false, nextafterf(100.0f, 0.0f), false},
        {belowOne, true, 0x1p-17f, true},
        {tiniest, false, tiniest * 100.0f, false},
        {tiniest, true, 100.0f, true},
        {point3, false, point3Percent, false},
        {point3, true, 70.0f, true},
        {0.5f, true, 50.0f, true},
        {1.5f, false, 150.0f, false},
        {-0.25f, true, 125.0f, true},
    };
    for (const Case& c : cases) {
        for (uint32_t direction : {1u, 2u, 4u, 8u}) {
            ApplyFixture fx(23, 19, direction);
            ApplyFields f = Fields(23, 19);
            f.progress = c.progress;
            f.options = c.reverse ? 1u : 0u;
            f.direction = direction;
            f.rollColour = ColourWord(200, 100, 50);
            fx.SetFields(f);

            std::vector<uint8_t> expected = RegionFrom(fx, c.baseIsB ? fx.b : fx.a);
            const int32_t kind = direction == 4 ? 1 : direction == 8 ? 2 : direction == 1 ? 3 : 4;
            const uint8_t colour[3] = {200, 100, 50};
            ReferenceRollRender((c.baseIsB ? fx.b : fx.a).pixels(), (c.baseIsB ? fx.a : fx.b).pixels(),
                                expected.data() + kGuardBytes, 23, 19, c.percent, kind,
                                static_cast<int32_t>(fx.out.stride), colour);
            EXPECT_EQ(Apply(fx), expected) << "progress " << c.progress << " reverse " << c.reverse << " kind " << kind;
        }
    }
}

TEST(ApplyEntry, DirectionBitPrecedence) {
    struct Case {
        uint32_t direction;
        int32_t kind;  // 0: no roll, the region keeps the base image
    };
    const Case cases[] = {{15, 1}, {1 | 2, 3}, {2 | 8, 2}, {2, 4}, {4 | 8, 1}, {8 | 1, 2},
                          {0, 0},  {16, 0},    {0xFFFFFFF0u, 0}, {0xFFFFFFF2u, 4}};
    for (const Case& c : cases) {
        for (uint32_t options : {0u, 1u}) {
            ApplyFixture fx(17, 15, c.direction);
            ApplyFields f = Fields(17, 15);
            f.progress = 0.37f;
            f.direction = c.direction;
            f.options = options;
            fx.SetFields(f);
            const GuardedFrame& base = options ? fx.b : fx.a;
            const GuardedFrame& reveal = options ? fx.a : fx.b;
            std::vector<uint8_t> expected = RegionFrom(fx, base);
            if (c.kind != 0) {
                const uint8_t black[3] = {0, 0, 0};
                const float percent = options ? 100.0f - 0.37f * 100.0f : 0.37f * 100.0f;
                ReferenceRollRender(base.pixels(), reveal.pixels(), expected.data() + kGuardBytes, 17, 15, percent,
                                    c.kind, static_cast<int32_t>(fx.out.stride), black);
            }
            EXPECT_EQ(Apply(fx), expected) << "direction " << c.direction << " options " << options;
        }
    }
}

// Rows, height 10, progress 0.5: memory row 4 is the cylinder's axis line,
// painted with 0.98498... of each colour value. The colour word is COLORREF
// order (red lowest), its top byte is ignored, and so are options bits 1-31.
TEST(ApplyEntry, ColourByteOrder) {
    ApplyFixture fx(6, 10, 3);
    ApplyFields f = Fields(6, 10);
    f.direction = 2;  // kind 4
    f.options = 0xFFFFFFFEu;
    f.rollColour = 0xA5000000u | ColourWord(200, 100, 50);
    fx.SetFields(f);
    Apply(fx);
    for (int32_t x = 0; x < 6; ++x) {
        const uint8_t* px = fx.out.at(x, 4);
        EXPECT_EQ(px[0], 196);
        EXPECT_EQ(px[1], 98);
        EXPECT_EQ(px[2], 49);
    }
    EXPECT_EQ(0, memcmp(fx.out.at(0, 0), fx.a.at(0, 0), 3 * 6)) << "row 0 keeps the base image";
    EXPECT_EQ(0, memcmp(fx.out.at(0, 9), fx.b.at(0, 9), 3 * 6)) << "row 9 shows the reveal image";
}

// Regions of every shape, placed away from 0, on frames whose rows carry
// fill bytes; every other byte of the output must keep its value.
TEST(ApplyEntry, RegionsAndFillBytes) {
    struct Case {
        int32_t frameWidth, frameHeight, x, y, w, h;
    };
    const Case cases[] = {
        {5, 4, 0, 0, 5, 4},     // stride 16: one fill byte per row
        {5, 4, 1, 1, 3, 2},     {7, 9, 6, 8, 1, 1}, {33, 21, 4, 3, 25, 17}, {40, 30, 3, 2, 0, 10},
        {40, 30, 3, 2, 10, 0},  {40, 30, 3, 2, 10, -3}, {64, 48, 10, 7, 50, 40},
    };
    for (const Case& c : cases) {
        for (uint32_t direction : {1u, 2u, 4u, 8u}) {
            for (float progress : {0.0f, 0.2f, 0.8f, 1.0f}) {
                ApplyFixture fx(c.frameWidth, c.frameHeight, c.x * 7 + direction);
                ApplyFields f = Fields(c.frameWidth, c.frameHeight);
                f.regionX = c.x, f.regionY = c.y, f.regionWidth = c.w, f.regionHeight = c.h;
                f.direction = direction;
                f.progress = progress;
                f.rollColour = 0x00FF8040u;
                fx.SetFields(f);
                const std::vector<uint8_t> expected = fx.Expected();
                EXPECT_EQ(Apply(fx), expected) << c.frameWidth << "x" << c.frameHeight << " region " << c.x << ","
                                               << c.y << " " << c.w << "x" << c.h << " direction " << direction
                                               << " progress " << progress;
            }
        }
    }
}

TEST(ApplyEntry, RowStrideRoundsUpToFourBytes) {
    EXPECT_EQ(ReferenceRowStride(1), 4);
    EXPECT_EQ(ReferenceRowStride(4), 12);
    EXPECT_EQ(ReferenceRowStride(5), 16);
    // Frame width 5: the second row starts 16 bytes after the first. Fill it
    // from source B at progress 1 and check where it landed.
    ApplyFixture fx(5, 2, 9);
    ApplyFields f = Fields(5, 2);
    f.regionY = 1, f.regionHeight = 1;
    f.progress = 1.0f;
    fx.SetFields(f);
    const std::vector<uint8_t> before = fx.out.storage;
    Apply(fx);
    EXPECT_EQ(0, memcmp(fx.out.pixels() + 16, fx.b.pixels() + 16, 15));
    EXPECT_EQ(0, memcmp(fx.out.pixels(), before.data() + kGuardBytes, 16));
    EXPECT_EQ(fx.out.pixels()[31], before[kGuardBytes + 31]) << "fill byte";
}

// A region reaching past the frame's left, top or right edge is clipped to
// the frame: the roll is painted inside the clipped region, as if the host
// had sent it, and not one byte outside (the guards and the next row keep
// theirs). A region left empty by the clip paints nothing.
TEST(ApplyEntry, RegionsPastTheEdgeAreClipped) {
    struct Case {
        int32_t frameWidth, frameHeight, x, y, w, h;  // as sent
        int32_t cx, cy, cw, ch;                       // as clipped
    };
    const Case cases[] = {
        {20, 12, 15, 2, 10, 6, 15, 2, 5, 6},     // past the right edge
        {20, 12, -4, 1, 10, 8, 0, 1, 6, 8},      // left of the frame
        {20, 12, 3, -5, 8, 9, 3, 0, 8, 4},       // above the frame
        {20, 12, -3, -3, 30, 15, 0, 0, 20, 12},  // around the left, top and right edges
        {20, 12, 0, 0, INT32_MAX, 12, 0, 0, 20, 12},
        {20, 12, INT32_MIN, 0, INT32_MAX, 12, 0, 0, 0, 12},
        {20, 12, 20, 0, 4, 12, 20, 0, 0, 12},    // wholly right of the frame
        {20, 12, -6, 0, 6, 12, 0, 0, 0, 12},     // wholly left of it
        {20, 12, 2, -9, 5, 9, 2, 0, 5, 0},       // wholly above it
    };
    for (const Case& c : cases) {
        for (uint32_t direction : {1u, 2u, 4u, 8u}) {
            for (float progress : {0.0f, 0.4f, 1.0f}) {
                ApplyFixture fx(c.frameWidth, c.frameHeight, direction + static_cast<uint32_t>(c.x));
                ApplyFields f = Fields(c.frameWidth, c.frameHeight);
                f.direction = direction;
                f.progress = progress;
                f.rollColour = 0x00336699u;
                f.regionX = c.cx, f.regionY = c.cy, f.regionWidth = c.cw, f.regionHeight = c.ch;
                fx.SetFields(f);
                const std::vector<uint8_t> expected = c.cw > 0 && c.ch > 0 ? fx.Expected() : fx.out.storage;
                f.regionX = c.x, f.regionY = c.y, f.regionWidth = c.w, f.regionHeight = c.h;
                fx.SetFields(f);
                EXPECT_EQ(Apply(fx), expected) << "region " << c.x << "," << c.y << " " << c.w << "x" << c.h
                                               << " direction " << direction << " progress " << progress;
            }
        }
    }
}

// No record at all, a record with a null frame pointer or header, a frame
// width below 1, or one whose rows would lie 2 GiB or more apart (past
// what the renderer's 32-bit stride holds), is answered with 1 and paints
// nothing.
TEST(ApplyEntry, NullPointersPaintNothing) {
    EXPECT_EQ(ModuleUnderTest().apply(1, nullptr), 1);
    EXPECT_EQ(ModuleUnderTest().apply(-1, nullptr), 1);
    const size_t fields[] = {kEffFrameOutputPixels, kEffFrameHeader, kEffFrameSourceAPixels, kEffFrameSourceBPixels};
    for (size_t field : fields) {
        ApplyFixture fx(9, 7, static_cast<uint32_t>(field));
        fx.SetFields(Fields(9, 7));
        const void* null = nullptr;
        memcpy(fx.recordBytes.data() + 1 + field, &null, sizeof null);
        const std::vector<uint8_t> before = fx.out.storage;
        EXPECT_EQ(Apply(fx), before) << "null pointer at offset " << field;
    }
    for (int32_t width : {0, -9, 715827882, 715827883, 0x7FFFFFFF}) {
        ApplyFixture fx(9, 7, 5);
        ApplyFields f = Fields(9, 7);
        f.frameWidth = width;
        fx.SetFields(f);
        const std::vector<uint8_t> before = fx.out.storage;
        EXPECT_EQ(Apply(fx), before) << "frame width " << width;
    }
}

}  // namespace
