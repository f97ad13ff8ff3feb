// Random cases: the module against the reference, and the symmetries
// between the kinds.
#include <gtest/gtest.h>

#include <math.h>

#include <limits>

#include "frames.h"
#include "module_under_test.h"
#include "reference_roll.h"
#include "render/cpu_features.h"
#include "render/roll.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "render/roll_geometry.h"
#include "render/roll_paint.h"

namespace {

// Percents from across the whole range: inside 0 to 100, the edges, just
// outside them, far outside, and the values that are not numbers.
float RandomPercent(std::mt19937& rng) {
    const float specials[] = {0.0f,
                              -0.0f,
                              100.0f,
                              nextafterf(100.0f, 0.0f),
                              nextafterf(100.0f, 200.0f),
                              nextafterf(0.0f, 1.0f),
                              -nextafterf(0.0f, 1.0f),
                              0x1p-17f,
                              -3.0f,
                              250.0f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    const uint32_t pick = rng() % 4;
    if (pick == 0) return specials[rng() % (sizeof specials / sizeof specials[0])];
    return std::uniform_real_distribution<float>(-5.0f, 105.0f)(rng);
}

float RandomProgress(std::mt19937& rng) {
    const float specials[] = {0.0f, -0.0f, 1.0f, nextafterf(1.0f, 0.0f), nextafterf(0.0f, 1.0f), 1.25f, -0.5f,
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    if (rng() % 5 == 0) return specials[rng() % (sizeof specials / sizeof specials[0])];
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

RollColour RandomColour(std::mt19937& rng) {
    return RollColour{{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())}};
}

// Base, reveal and output of `bytes` random bytes each, for frames of any
// pixel size and stride.
struct RandomImages {
    std::vector<uint8_t> base, reveal, out;
    RandomImages(std::mt19937& rng, size_t bytes) : base(bytes), reveal(bytes), out(bytes) {
        for (auto* v : {&base, &reveal, &out})
            for (uint8_t& b : *v) b = static_cast<uint8_t>(rng());
    }
};

int32_t RandomSize(std::mt19937& rng) {
    // Mostly small, sometimes a few hundred, always odd sizes among them.
    return rng() % 4 == 0 ? 1 + static_cast<int32_t>(rng() % 300) : 1 + static_cast<int32_t>(rng() % 40);
}

TEST(RollProperty, ModuleMatchesReferenceOnRandomCalls) {
    std::mt19937 rng(20261222);
    for (int i = 0; i < 1500; ++i) {
        const int32_t fw = RandomSize(rng), fh = RandomSize(rng);
        ApplyFixture fx(fw, fh, rng());
        ApplyFields f{};
        f.frameWidth = fw;
        f.regionX = static_cast<int32_t>(rng() % fw);
        f.regionY = static_cast<int32_t>(rng() % fh);
        f.regionWidth = static_cast<int32_t>(rng() % (fw - f.regionX + 1));
        f.regionHeight = static_cast<int32_t>(rng() % (fh - f.regionY + 1));
        f.direction = rng();
        if (rng() % 3) f.direction &= 15;
        f.options = rng();
        f.rollColour = rng();
        f.progress = RandomProgress(rng);
        fx.SetFields(f);
        const std::vector<uint8_t> expected = fx.Expected();
        ASSERT_EQ(ModuleUnderTest().apply(1, fx.record()), 1);
        ASSERT_EQ(fx.out.storage, expected)
            << "case " << i << ": frame " << fw << "x" << fh << ", region " << f.regionX << "," << f.regionY << " "
            << f.regionWidth << "x" << f.regionHeight << ", direction " << f.direction << ", options " << f.options
            << ", progress " << f.progress;
    }
}

TEST(RollProperty, RendererMatchesReferenceOnRandomPercents) {
    std::mt19937 rng(99);
    for (int i = 0; i < 1500; ++i) {
        const int32_t w = RandomSize(rng), h = RandomSize(rng);
        const int32_t kind = 1 + static_cast<int32_t>(rng() % 4);
        const float percent = RandomPercent(rng);
        const RollColour colour = RandomColour(rng);
        GuardedFrame base(w, h), reveal(w, h), out(w, h);
        base.Randomise(rng);
        reveal.Randomise(rng);
        out.Randomise(rng);
        GuardedFrame expected = out;
        ReferenceRollRender(base.pixels(), reveal.pixels(), expected.pixels(), w, h, percent, kind,
                            static_cast<int32_t>(out.stride), colour.c);
        RollRender(base.pixels(), reveal.pixels(), out.pixels(), w, h, 3, percent, kind,
                   static_cast<int32_t>(out.stride), colour);
        ASSERT_EQ(out.storage, expected.storage)
            << "case " << i << ": " << w << "x" << h << " kind " << kind << " percent " << percent;
    }
}

// Every pixel of the region is painted, so the output's earlier contents
// cannot show through; and a kind outside 1 to 4, or no lines, paints nothing.
TEST(RollProperty, WritesEveryRegionPixelOrNone) {
    struct Case {
        int32_t w, h, kind;
        bool paints;
    };
    const Case cases[] = {{9, 7, 1, true},  {9, 7, 2, true},  {9, 7, 3, true},  {9, 7, 4, true},
                          {9, 7, 0, false}, {9, 7, 5, false}, {9, 7, -1, false}, {0, 7, 1, false},
                          {9, 0, 1, false}, {-2, 7, 3, false}, {9, -1, 4, false}, {1, 1, 2, true}};
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        for (float percent : {0.0f, 37.5f, 100.0f, 150.0f, -5.0f, NAN, INFINITY, -INFINITY}) {
            const int32_t fw = c.w > 0 ? c.w : 4, fh = c.h > 0 ? c.h : 4;
            GuardedFrame base(fw, fh), reveal(fw, fh), first(fw, fh);
            base.Randomise(rng);
            reveal.Randomise(rng);
            first.Randomise(rng);
            GuardedFrame second = first;
            for (uint8_t& byte : second.storage) byte = static_cast<uint8_t>(~byte);
            const std::vector<uint8_t> firstBefore = first.storage;
            const int32_t stride = static_cast<int32_t>(first.stride);
            EXPECT_EQ(RollRender(base.pixels(), reveal.pixels(), first.pixels(), c.w, c.h, 3, percent, c.kind, stride,
                                 RollColour{{1, 2, 3}}),
                      1);
            RollRender(base.pixels(), reveal.pixels(), second.pixels(), c.w, c.h, 3, percent, c.kind, stride,
                       RollColour{{1, 2, 3}});
            for (int32_t y = 0; y < fh; ++y) {
                for (int32_t x = 0; x < 3 * fw; ++x) {
                    const size_t at = kGuardBytes + y * first.stride + x;
                    if (c.paints) {
                        ASSERT_EQ(first.storage[at], second.storage[at]) << c.w << "x" << c.h << " kind " << c.kind;
                    } else {
                        ASSERT_EQ(first.storage[at], firstBefore[at]) << c.w << "x" << c.h << " kind " << c.kind;
                    }
                }
            }
        }
    }
}

// Copies of a frame's region with its columns, or its rows, in reverse order.
GuardedFrame MirrorColumns(const GuardedFrame& f) {
    GuardedFrame m = f;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) memcpy(m.at(x, y), f.at(f.width - 1 - x, y), 3);
    return m;
}

GuardedFrame MirrorRows(const GuardedFrame& f) {
    GuardedFrame m = f;
    for (int32_t y = 0; y < f.height; ++y)
        memcpy(m.at(0, y), f.at(0, f.height - 1 - y), 3 * f.width);
    return m;
}

TEST(RollProperty, KindTwoIsKindOneMirroredAndKindThreeIsKindFourFlipped) {
    std::mt19937 rng(314);
    for (int i = 0; i < 600; ++i) {
        const int32_t w = RandomSize(rng), h = RandomSize(rng);
        const float percent = RandomPercent(rng);
        const RollColour colour = RandomColour(rng);
        const bool columns = i % 2 == 0;
        GuardedFrame base(w, h), reveal(w, h), out(w, h);
        base.Randomise(rng);
        reveal.Randomise(rng);
        auto mirror = columns ? MirrorColumns : MirrorRows;
        const int32_t stride = static_cast<int32_t>(out.stride);

        GuardedFrame plain = out;
        RollRender(base.pixels(), reveal.pixels(), plain.pixels(), w, h, 3, percent, columns ? 1 : 4, stride, colour);
        GuardedFrame mirrored = out;
        const GuardedFrame mb = mirror(base), mr = mirror(reveal);
        RollRender(mb.pixels(), mr.pixels(), mirrored.pixels(), w, h, 3, percent, columns ? 2 : 3, stride, colour);
        ASSERT_EQ(mirror(mirrored).storage, plain.storage)
            << "case " << i << ": " << w << "x" << h << (columns ? " columns" : " rows") << " percent " << percent;
    }
}

}  // namespace

namespace {

// Wide regions: long back faces, whose stretched sources are painted pixel
// by pixel, and bands of more than a few hundred columns, which are decided
// a table at a time.
TEST(RollProperty, WideRegionsMatchReference) {
    std::mt19937 rng(4242);
    for (int32_t w : {257, 640, 1999, 4097}) {
        for (int32_t kind : {1, 2}) {
            for (float percent : {0.0f, 1.0f, 3.0f, 10.0f, 15.0f, 50.0f, 97.5f}) {
                GuardedFrame base(w, 3), reveal(w, 3), out(w, 3);
                base.Randomise(rng);
                reveal.Randomise(rng);
                out.Randomise(rng);
                GuardedFrame expected = out;
                const uint8_t colour[3] = {10, 200, 255};
                const int32_t stride = static_cast<int32_t>(out.stride);
                ReferenceRollRender(base.pixels(), reveal.pixels(), expected.pixels(), w, 3, percent, kind, stride,
                                    colour);
                RollRender(base.pixels(), reveal.pixels(), out.pixels(), w, 3, 3, percent, kind, stride,
                           RollColour{{10, 200, 255}});
                EXPECT_EQ(out.storage, expected.storage) << w << " kind " << kind << " percent " << percent;
            }
        }
    }
}

}  // namespace

namespace {

// 4-byte pixels: bytes 0 to 2 follow the same rules; alpha comes from the
// pixel read and is 255 on the cylinder face.
TEST(RollProperty, FourBytePixelsMatchReference) {
    std::mt19937 rng(404);
    for (int i = 0; i < 800; ++i) {
        const int32_t w = i < 40 ? 200 + static_cast<int32_t>(rng() % 400) : RandomSize(rng);
        const int32_t h = RandomSize(rng);
        const int32_t kind = 1 + static_cast<int32_t>(rng() % 4);
        const float percent = i < 40 ? static_cast<float>(rng() % 20) : RandomPercent(rng);
        const int32_t stride = 4 * w + static_cast<int32_t>(rng() % 3) * 4;
        RandomImages im(rng, static_cast<size_t>(stride) * h);
        const RollColour colour = RandomColour(rng);
        std::vector<uint8_t> expected = im.out;
        ReferenceRollRender(im.base.data(), im.reveal.data(), expected.data(), w, h, 4, percent, kind, stride, colour.c);
        RollRender(im.base.data(), im.reveal.data(), im.out.data(), w, h, 4, percent, kind, stride, colour);
        ASSERT_EQ(im.out, expected) << "case " << i << ": " << w << "x" << h << " kind " << kind << " percent " << percent;
    }
}

// Rows, height 28, percent 12.5: line 26 is base line 27 darkened, alpha and
// all; rows 0 to 23 keep the base; row 27 is the reveal's.
TEST(RollProperty, FourBytePixelsKeepAlphaOnTheBackFace) {
    const int32_t w = 3, h = 28, stride = 4 * w;
    std::vector<uint8_t> base(stride * h), reveal(stride * h, 9), out(stride * h, 0xEE);
    for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i % 4 == 3 ? 2 : 100 + i % 7);
    RollRender(base.data(), reveal.data(), out.data(), w, h, 4, 12.5f, 4, stride, RollColour{{1, 2, 3}});
    for (int32_t x = 0; x < w; ++x) {
        const uint8_t* px = &out[26 * stride + 4 * x];
        const uint8_t* from = &base[27 * stride + 4 * x];
        EXPECT_EQ(px[0], from[0] - 4);
        EXPECT_EQ(px[3], 2) << "alpha is not darkened";
    }
    // Rows 10, percent 50: row 4 is the cylinder's axis line, opaque.
    std::vector<uint8_t> b10(4 * w * 10, 7), r10(4 * w * 10, 8), o10(4 * w * 10, 0);
    RollRender(b10.data(), r10.data(), o10.data(), w, 10, 4, 50.0f, 4, 4 * w, RollColour{{200, 100, 50}});
    const uint8_t cylinder[4] = {196, 98, 49, 255};
    EXPECT_EQ(0, memcmp(&o10[4 * 4 * w], cylinder, 4));
}

}  // namespace

namespace {

// The back face's scattered pixels go by byte shuffle (the level in use's, or
// the portable one) or by words: both, against the reference, at the percents where
// the back face shows, for both pixel sizes, with padding past each row that
// must stay untouched.
TEST(RollProperty, BothBackFaceGathersMatchReference) {
    std::mt19937 rng(515);
    for (bool byteShuffle : {false, true}) {
        for (int i = 0; i < 600; ++i) {
            const int32_t w = i % 50 == 0 ? 1000 + static_cast<int32_t>(rng() % 4000) : 1 + static_cast<int32_t>(rng() % 700);
            const int32_t h = 1 + static_cast<int32_t>(rng() % 3);
            const int32_t kind = 1 + static_cast<int32_t>(rng() % 2);
            const int32_t pixelSize = 3 + static_cast<int32_t>(rng() % 2);
            const float percent = rng() % 2 ? std::uniform_real_distribution<float>(0.0f, 25.0f)(rng)
                                            : std::uniform_real_distribution<float>(-1.0f, 101.0f)(rng);
            const int32_t stride = pixelSize * w + static_cast<int32_t>(rng() % 9);
            RandomImages im(rng, static_cast<size_t>(stride) * h);
            const RollColour colour = RandomColour(rng);
            std::vector<uint8_t> expected = im.out;
            ReferenceRollRender(im.base.data(), im.reveal.data(), expected.data(), w, h, pixelSize, percent, kind,
                                stride, colour.c);
            const RollAreas areas = {im.base.data(), im.reveal.data(), im.out.data(), stride, w, h, pixelSize};
            RollPaintHorizontal(areas, percent, RollDirectionOfKind(kind)->start, colour, byteShuffle);
            ASSERT_EQ(im.out, expected) << (byteShuffle ? "shuffle" : "words") << ", case " << i << ": " << w << "x" << h
                                     << " kind " << kind << ", " << pixelSize << "-byte pixels, percent " << percent;
        }
    }
}

}  // namespace

namespace {

// A frame painted in bands of rows, in any order, is the frame painted
// whole, for every kind, both pixel sizes, the endpoints and reverse: the
// way hosts that slice frames over threads call it. Checked against the
// reference frame rule.
TEST(RollProperty, FramePaintedInBandsOfRowsMatchesReference) {
    std::mt19937 rng(616);
    for (int i = 0; i < 600; ++i) {
        const int32_t w = RandomSize(rng);
        const int32_t h = RandomSize(rng);
        const int32_t pixelSize = 3 + static_cast<int32_t>(rng() % 2);
        const RollLook look = {static_cast<int32_t>(rng() % 5), rng() % 2 == 1, RandomColour(rng)};
        const float progress = RandomProgress(rng);
        const int32_t stride = pixelSize * w + static_cast<int32_t>(rng() % 5);
        RandomImages im(rng, static_cast<size_t>(stride) * h);
        std::vector<uint8_t> expected = im.out;
        ReferenceFrame(im.base.data(), im.reveal.data(), expected.data(), w, h, pixelSize, stride, progress,
                       look.reverse, look.kind, look.colour.c);

        // Cut the rows into bands of random heights and paint them last first.
        std::vector<std::pair<int32_t, int32_t>> bands;
        for (int32_t y = 0; y < h;) {
            const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(h - y));
            bands.push_back({y, n});
            y += n;
        }
        for (auto b = bands.rbegin(); b != bands.rend(); ++b)
            RollRenderFrameRows(im.base.data(), im.reveal.data(), im.out.data(), w, h, pixelSize, stride, progress,
                                look, b->first, b->second);
        ASSERT_EQ(im.out, expected) << "case " << i << ": " << w << "x" << h << " kind " << look.kind << " reverse "
                                    << look.reverse << " progress " << progress << " in " << bands.size() << " bands";
    }
    // Ranges reaching past the region are clipped to it.
    RandomImages im(rng, 3 * 5 * 7);
    std::vector<uint8_t> before = im.out;
    const RollLook look = {kRollFromFirstRow, false, {{1, 2, 3}}};
    RollRenderFrameRows(im.base.data(), im.reveal.data(), im.out.data(), 5, 7, 3, 15, 0.5f, look, 7, 3);
    RollRenderFrameRows(im.base.data(), im.reveal.data(), im.out.data(), 5, 7, 3, 15, 0.5f, look, -4, 4);
    EXPECT_EQ(im.out, before);
}

// Every line count up to 700 on either axis, one line thick, at many
// percents: every band line's decision (lead, cylinder face, overhang, back
// face and its source, reveal), most of them made without an arc cosine of
// their own, against the reference, which takes one for every line.
TEST(RollProperty, EveryLineCountDecidesLikeTheReference) {
    std::mt19937 rng(700);
    for (int32_t n = 1; n <= 700; ++n) {
        for (int i = 0; i < 24; ++i) {
            const float percent = i < 20 ? std::uniform_real_distribution<float>(-2.0f, 102.0f)(rng) : RandomPercent(rng);
            const int32_t kind = i % 2 == 0 ? 1 : 4;
            const int32_t w = kind == 1 ? n : 1, h = kind == 1 ? 1 : n;
            const int32_t stride = 3 * w;
            RandomImages im(rng, static_cast<size_t>(stride) * h);
            const RollColour colour = RandomColour(rng);
            std::vector<uint8_t> expected = im.out;
            ReferenceRollRender(im.base.data(), im.reveal.data(), expected.data(), w, h, 3, percent, kind, stride,
                                colour.c);
            RollRender(im.base.data(), im.reveal.data(), im.out.data(), w, h, 3, percent, kind, stride, colour);
            ASSERT_EQ(im.out, expected) << n << " lines, kind " << kind << ", percent " << percent;
        }
    }
}

// The back face lines whose source the arc cosine estimate cannot settle
// (a back position within a few 1e-8 of R of a whole line or of N), which
// take the library's arc cosine after all: found among many line counts and
// percents, and each painted one line thick on both axes against the
// reference.
TEST(RollProperty, LinesTheEstimateLeavesOpenDecideLikeTheReference) {
    struct Open {
        int32_t lines;
        float percent;
        double factor;
    };
    std::vector<Open> open;
    std::mt19937 rng(17);
    for (int tries = 0; tries < 2000000 && open.size() < 24; ++tries) {
        const bool columns = tries % 2 == 0;
        const int32_t n = 2 + static_cast<int32_t>(rng() % 1999);
        const float percent = std::uniform_real_distribution<float>(0.0f, 100.0f)(rng);
        const double factor = columns ? kColumnRadiusFactor : kRowRadiusFactor;
        const RollGeometry g = RollGeometryFor(n, factor, percent);
        const RollZones z = RollZonesOf(g);
        for (int32_t t = z.leadEnd; t < z.trailBegin; ++t) {
            const double line = static_cast<double>(t);
            const double x = (line - g.axis) / g.radius;
            // Overhang for certain, past the axis: decided by the estimate.
            const bool overhang = !g.allCylinder && (g.allOverhang || x <= g.overhangUpTo);
            RollLinePlan plan{};
            if (overhang && line >= g.axis && x >= -1.0 && x <= 1.0 && !RollBackFaceFromEstimate(g, x, plan)) {
                open.push_back({n, percent, factor});
                break;
            }
        }
    }
    ASSERT_GE(open.size(), 4u) << "too few lines the estimate leaves open were found";
    for (const Open& o : open) {
        const int32_t kind = o.factor == kColumnRadiusFactor ? 1 : 4;
        const int32_t w = kind == 1 ? o.lines : 1, h = kind == 1 ? 1 : o.lines;
        const int32_t stride = 3 * w;
        RandomImages im(rng, static_cast<size_t>(stride) * h);
        const RollColour colour = RandomColour(rng);
        std::vector<uint8_t> expected = im.out;
        ReferenceRollRender(im.base.data(), im.reveal.data(), expected.data(), w, h, 3, o.percent, kind, stride,
                            colour.c);
        RollRender(im.base.data(), im.reveal.data(), im.out.data(), w, h, 3, o.percent, kind, stride, colour);
        ASSERT_EQ(im.out, expected) << o.lines << " lines, kind " << kind << ", percent " << o.percent;
    }
}

// Names, bits and kinds: every name in any case, and the apply entry's bit
// order.
TEST(RollDirections, NamesBitsAndKindsAgree) {
    const struct {
        const char* name;
        uint32_t bit;
        int32_t kind;
    } cases[] = {{"LEFT", 4, 1}, {"Right", 8, 2}, {"down", 1, 3}, {"uP", 2, 4}};
    for (const auto& c : cases) {
        const RollDirection* d = RollDirectionNamed(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->bit, c.bit) << c.name;
        EXPECT_EQ(d->kind, c.kind) << c.name;
        EXPECT_EQ(RollKindOfBits(c.bit), c.kind) << c.name;
        EXPECT_EQ(RollDirectionOfKind(c.kind), d) << c.name;
    }
    for (const char* bad : {"", "lef", "lefty", "sideways", "left "}) EXPECT_EQ(RollDirectionNamed(bad), nullptr) << bad;
    EXPECT_EQ(RollDirectionNamed(nullptr), nullptr);
    EXPECT_EQ(RollKindOfBits(0), 0);
    EXPECT_EQ(RollKindOfBits(16 | 32), 0);
    EXPECT_EQ(RollKindOfBits(15), 1);
    EXPECT_EQ(RollKindOfBits(1 | 2), 3);
    EXPECT_EQ(RollKindOfBits(2 | 8), 2);
}

}  // namespace
