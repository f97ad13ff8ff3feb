// Every row of the directions table through each path that paints a roll:
// RollRender, the frame rule, the apply entry and the OBS line plan. Each
// must give the reference renderer's bytes for the row's kind, and the roll
// must run along the row's axis from the row's end: the line it starts from
// already shows the image it uncovers, the line at the other end still the
// image that rolls away. A row added to the table is walked the same way.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frames.h"
#include "hosts/obs/line_plan.h"
#include "line_plan_shader.h"
#include "module_under_test.h"
#include "reference_roll.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"

namespace {

// A frame in memory: rows `stride` bytes apart, pixels of `px` bytes.
struct FrameView {
    // Points at the first pixel and owns nothing, so the buffer behind it must outlive the view.
    const uint8_t* pixels;
    int32_t width, height, px;
    // May be larger than width * px, as in the RollRender test, whose rows carry padding.
    ptrdiff_t stride;
};

// Line `index` of the frame along `axis`, pixel by pixel.
std::vector<uint8_t> Line(const FrameView& f, RollAxis axis, int32_t index) {
    std::vector<uint8_t> line;
    const bool columns = axis == kRollLinesAreColumns;
    const int32_t length = columns ? f.height : f.width;
    for (int32_t k = 0; k < length; ++k) {
        // `index` picks the line and k walks along it, so x and y swap roles with the axis. For
        // column 2 at k = 1, with 3-byte pixels and a stride of 116, the offset is 1 * 116 + 2 * 3
        // = 122.
        const uint8_t* p = f.pixels + (columns ? k : index) * f.stride + (columns ? index : k) * f.px;
        line.insert(line.end(), p, p + f.px);
    }
    return line;
}

// The roll of `d` between its two ends: see the top of the file. `progress`
// is one that leaves both ends outside the band.
void ExpectRollOf(const RollDirection& d, const FrameView& out, const FrameView& base, const FrameView& reveal) {
    const int32_t n = d.axis == kRollLinesAreColumns ? out.width : out.height;
    // The two ends are mirror images in n. With 37 columns, a roll starting at the last gives
    // start 36 and end 0; one starting at the first gives 0 and 36.
    const int32_t start = d.start == kRollStartsAtLast ? n - 1 : 0, end = n - 1 - start;
    EXPECT_EQ(Line(out, d.axis, start), Line(reveal, d.axis, start)) << "the line the roll starts from, " << start;
    EXPECT_EQ(Line(out, d.axis, end), Line(base, d.axis, end)) << "the line at the other end, " << end;
}

struct WalkCase {
    int32_t width, height;
    float progress;
    // RollRender has no such argument, so its test folds this into the percent; the other paths
    // receive it with the two images and choose base and reveal from it.
    bool reverse;
};

// Odd sizes both ways round, with the band inside the region.
const WalkCase kCases[] = {
    {37, 23, 0.5f, false}, {37, 23, 0.35f, true}, {23, 37, 0.6f, false}, {29, 31, 0.45f, true},
};

const RollColour kColour = {{200, 90, 30}};

// Keeps the low byte of each draw. The bytes depend on the generator's state, so the order of
// calls on one rng is part of a case.
std::vector<uint8_t> Random(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The parameter is an index into kRollDirections, not a kind or a bit.
class EveryDirection : public ::testing::TestWithParam<size_t> {
protected:
    const RollDirection& direction() const { return kRollDirections[GetParam()]; }
};

TEST_P(EveryDirection, RollRenderPaintsItsRoll) {
    const RollDirection& d = direction();
    // Seeding by row gives each row the same bytes whether it runs alone or with the others.
    std::mt19937 rng(7 + static_cast<uint32_t>(GetParam()));
    for (const WalkCase& c : kCases) {
        for (int32_t px : {3, 4}) {
            SCOPED_TRACE(testing::Message() << d.name << " " << c.width << "x" << c.height << " px " << px);
            // Five bytes of padding end each row, so a stride taken as width * px would go wrong:
            // 37 four-byte pixels give 153, not 148.
            const int32_t stride = px * c.width + 5;
            const size_t bytes = static_cast<size_t>(stride) * c.height;
            const std::vector<uint8_t> base = Random(rng, bytes), reveal = Random(rng, bytes);
            // `want` starts as a copy of the random output, so padding that neither renderer
            // touches compares equal, while a stray write or a skipped pixel shows up as a
            // difference.
            std::vector<uint8_t> out = Random(rng, bytes), want = out;
            const float percent = RollPercentOf(c.progress, c.reverse);
            // A result of 1 does not prove that anything was painted: the property tests expect 1
            // for kinds that paint nothing too. The byte comparison below settles that.
            ASSERT_EQ(RollRender(base.data(), reveal.data(), out.data(), c.width, c.height, px, percent, d.kind,
                                 stride, kColour),
                      1);
            ReferenceRollRender(base.data(), reveal.data(), want.data(), c.width, c.height, px, percent, d.kind,
                                stride, kColour.c);
            EXPECT_EQ(out, want);
            // The reference is given only the row's kind, so agreeing with it says nothing about
            // the row's axis and start. This check ties those two fields to the painted pixels.
            ExpectRollOf(d, {out.data(), c.width, c.height, px, stride}, {base.data(), c.width, c.height, px, stride},
                         {reveal.data(), c.width, c.height, px, stride});
        }
    }
}

TEST_P(EveryDirection, FrameRulePaintsItsRoll) {
    const RollDirection& d = direction();
    std::mt19937 rng(17 + static_cast<uint32_t>(GetParam()));
    for (const WalkCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << d.name << " " << c.width << "x" << c.height << " reverse " << c.reverse);
        const int32_t px = 4, stride = px * c.width;
        const size_t bytes = static_cast<size_t>(stride) * c.height;
        const std::vector<uint8_t> first = Random(rng, bytes), second = Random(rng, bytes);
        std::vector<uint8_t> out = Random(rng, bytes), want = out;
        // Takes the images as first and second and applies `reverse` itself, unlike RollRender,
        // which is handed base and reveal.
        RollRenderFrame(first.data(), second.data(), out.data(), c.width, c.height, px, stride, c.progress,
                        RollLook{d.kind, c.reverse, kColour});
        ReferenceFrame(first.data(), second.data(), want.data(), c.width, c.height, px, stride, c.progress, c.reverse,
                       d.kind, kColour.c);
        EXPECT_EQ(out, want);
        // Under reverse the images trade roles, so the end lines must be compared with the chosen
        // base and reveal, not with first and second.
        const RollImages images = RollImagesOf(first.data(), second.data(), c.reverse);
        ExpectRollOf(d, {out.data(), c.width, c.height, px, stride}, {images.base, c.width, c.height, px, stride},
                     {images.reveal, c.width, c.height, px, stride});
    }
}

TEST_P(EveryDirection, ApplyEntryPaintsItsRoll) {
    const RollDirection& d = direction();
    // The info is held as raw bytes of the declared size and its direction bits are read by
    // offset.
    std::vector<uint8_t> info(kEffInfoSize);
    ASSERT_EQ(ModuleUnderTest().getEffInfo(reinterpret_cast<EffInfo*>(info.data())), 1);
    EXPECT_NE(RecordReadU32(info.data(), kEffInfoDirectionBits) & d.bit, 0u) << "the module offers " << d.name;
    for (const WalkCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << d.name << " " << c.width << "x" << c.height << " reverse " << c.reverse);
        ApplyFixture fx(c.width, c.height, 29 + static_cast<uint32_t>(GetParam()));
        // Starts from the fixture's own fields and replaces just the four that matter here; the
        // rest stay as the fixture set them.
        ApplyFields f = fx.fields;
        f.direction = d.bit;
        f.options = c.reverse ? 1u : 0u;
        f.rollColour = ColourWord(kColour.c[0], kColour.c[1], kColour.c[2]);
        f.progress = c.progress;
        fx.SetFields(f);
        // Worked out before apply runs, while fx.out still holds its earlier contents.
        const std::vector<uint8_t> want = fx.Expected();
        ASSERT_EQ(ModuleUnderTest().apply(1, fx.record()), 1);
        // Compares the whole storage, guard bytes included, so a write outside the frame fails as
        // well.
        EXPECT_EQ(fx.out.storage, want);
        const GuardedFrame& base = c.reverse ? fx.b : fx.a;
        const GuardedFrame& reveal = c.reverse ? fx.a : fx.b;
        const auto view = [&](const GuardedFrame& g) { return FrameView{g.pixels(), c.width, c.height, 3, g.stride}; };
        ExpectRollOf(d, view(fx.out), view(base), view(reveal));
    }
}

TEST_P(EveryDirection, ObsLinePlanPaintsItsRoll) {
    const RollDirection& d = direction();
    std::mt19937 rng(41 + static_cast<uint32_t>(GetParam()));
    for (const WalkCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << d.name << " " << c.width << "x" << c.height << " reverse " << c.reverse);
        const RollLook look{d.kind, c.reverse, kColour};
        const RollPlanShape shape = RollPlanShapeOf(d.kind, c.width, c.height);
        // The plan's shape comes from the kind and the table row states its own axis; if they
        // disagreed, lines would be laid across the wrong dimension.
        EXPECT_EQ(shape.columns, d.axis == kRollLinesAreColumns);
        const size_t bytes = 4 * static_cast<size_t>(c.width) * c.height;
        const std::vector<uint8_t> first = Random(rng, bytes), second = Random(rng, bytes);
        // Four bytes per line, prefilled with 0xEE so that an entry the builder leaves out does
        // not pass for a zero.
        std::vector<uint8_t> plan(4 * static_cast<size_t>(shape.lineCount), 0xEE);
        // The plan is built from size, progress and look alone. Pixels enter only in
        // ApplyLikeTheShader, which gets base and reveal already chosen, so reverse has to be
        // honoured in both places.
        RollBuildLinePlan(plan.data(), c.width, c.height, c.progress, look);
        const RollImages images = RollImagesOf(first.data(), second.data(), c.reverse);
        const std::vector<uint8_t> out =
            ApplyLikeTheShader(plan, shape.columns, images.base, images.reveal, c.width, c.height);
        // Zeroes will do here, because `out` is returned as a new image and has no earlier
        // contents to preserve.
        std::vector<uint8_t> want(bytes);
        ReferenceFrame(first.data(), second.data(), want.data(), c.width, c.height, 4, 4 * c.width, c.progress,
                       c.reverse, d.kind, kColour.c);
        EXPECT_EQ(out, want);
        const auto view = [&](const uint8_t* p) { return FrameView{p, c.width, c.height, 4, 4 * c.width}; };
        ExpectRollOf(d, view(out.data()), view(images.base), view(images.reveal));
    }
}

// Two rows of one name, bit or kind would leave the later one unreachable.
TEST(RollDirectionTable, RowsDifferInNameBitAndKind) {
    uint32_t bits = 0;
    for (const RollDirection& d : kRollDirections) {
        // The lookups are compared by address. If two rows shared a name, both searches would
        // return the same row and the check would fail for the other one.
        EXPECT_EQ(RollDirectionNamed(d.name), &d) << d.name;
        EXPECT_EQ(RollDirectionOfKind(d.kind), &d) << d.name;
        EXPECT_EQ(RollDirectionOfBits(d.bit), &d) << d.name;
        // Clearing the lowest set bit must leave nothing: 8 & 7 is 0, while 12 & 11 leaves 8.
        EXPECT_EQ(d.bit & (d.bit - 1), 0u) << d.name << ": one bit";
        EXPECT_NE(d.kind, 0) << d.name << ": kind 0 is no roll";
        bits |= d.bit;
    }
    // Collected from the rows themselves, so a new row's bit is expected in the mask without
    // editing this test.
    EXPECT_EQ(RollDirectionBits(), bits);
}

// These become part of the test names, and GoogleTest accepts only unique, non-empty names of
// letters, digits and underscores, which limits what a row may be called.
std::string RowName(const testing::TestParamInfo<size_t>& info) { return kRollDirections[info.param].name; }

// The range excludes its end, so the indices run from 0 to kRollDirectionCount - 1 and grow with
// the table.
INSTANTIATE_TEST_SUITE_P(Table, EveryDirection,
                         ::testing::Range<size_t>(0, kRollDirectionCount), RowName);

}  // namespace
