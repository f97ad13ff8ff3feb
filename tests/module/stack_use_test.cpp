// The renderer's stack: every kind, both pixel sizes, the band-of-rows and
// frame-rule entries and the module's apply entry, each run on a thread with
// a small stack, must paint the reference's bytes and use at most 16 KiB of
// that stack. Hosts render on worker threads whose stacks can be that small.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frames.h"
#include "module_under_test.h"
#include "reference_roll.h"
#include "render/roll.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "small_stack.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Instrumented code's frames are not the shipped code's: under the
// sanitizers the bytes are checked on a roomier stack and the use is only
// reported.
constexpr bool kMeasured = false;
constexpr size_t kStackBytes = 512 * 1024;
#else
constexpr bool kMeasured = true;
// About 32 KiB below the thread's first frame, once the C library has put the
// thread's own block at the top of the stack.
constexpr size_t kStackBytes = 36 * 1024;
#endif
constexpr size_t kMostStackPerCall = 16 * 1024;

enum Entry { kRender, kRenderRows, kRenderFrame, kModuleApply };

const char* EntryName(Entry e) {
    switch (e) {
        case kRender: return "RollRender";
        case kRenderRows: return "RollRenderRows";
        case kRenderFrame: return "RollRenderFrame";
        case kModuleApply: return "vxDLLApplyEffect";
    }
    return "?";
}

struct Shape {
    int32_t width, height;
    float percent;
};

// One call's inputs and output, set up and checked off the small stack.
struct Call {
    Entry entry;
    int32_t kind, pixelSize, width, height, stride;
    float percent;
    RollColour colour;
    std::vector<uint8_t> base, reveal, out;
    ApplyFixture* fixture;  // kModuleApply only
};

void RunCall(void* p) {
    Call& c = *static_cast<Call*>(p);
    switch (c.entry) {
        case kRender:
            RollRender(c.base.data(), c.reveal.data(), c.out.data(), c.width, c.height, c.pixelSize, c.percent, c.kind,
                       c.stride, c.colour);
            break;
        case kRenderRows:
            // The lower half of the rows, with the whole region's geometry.
            RollRenderRows(c.base.data(), c.reveal.data(), c.out.data(), c.width, c.height, c.pixelSize, c.percent,
                           c.kind, c.stride, c.colour, c.height / 2, c.height);
            break;
        case kRenderFrame: {
            const RollLook look = {c.kind, true, c.colour};
            RollRenderFrame(c.base.data(), c.reveal.data(), c.out.data(), c.width, c.height, c.pixelSize, c.stride,
                            c.percent / 100.0f, look);
            break;
        }
        case kModuleApply:
            ModuleUnderTest().apply(1, c.fixture->record());
            break;
    }
}

std::vector<uint8_t> Expected(const Call& c) {
    std::vector<uint8_t> want = c.out;
    switch (c.entry) {
        case kRender:
            ReferenceRollRender(c.base.data(), c.reveal.data(), want.data(), c.width, c.height, c.pixelSize, c.percent,
                                c.kind, c.stride, c.colour.c);
            break;
        case kRenderRows: {
            std::vector<uint8_t> whole = c.out;
            ReferenceRollRender(c.base.data(), c.reveal.data(), whole.data(), c.width, c.height, c.pixelSize,
                                c.percent, c.kind, c.stride, c.colour.c);
            const size_t from = static_cast<size_t>(c.height / 2) * c.stride;
            std::copy(whole.begin() + from, whole.end(), want.begin() + from);
            break;
        }
        case kRenderFrame:
            ReferenceFrame(c.base.data(), c.reveal.data(), want.data(), c.width, c.height, c.pixelSize, c.stride,
                           c.percent / 100.0f, true, c.kind, c.colour.c);
            break;
        case kModuleApply:
            break;
    }
    return want;
}

TEST(SmallStack, EveryKindPaintsTheReferenceWithinSixteenKiB) {
    // Narrow and wide bands, back faces, a band wider than any table of
    // columns, and lines of either axis from a few to thousands.
    const Shape shapes[] = {{720, 8, 5.0f},    {8, 720, 5.0f},  {3840, 3, 10.0f}, {3840, 3, 50.0f},
                            {8191, 2, 50.0f},  {8191, 2, 5.0f}, {5, 4000, 50.0f}, {2000, 3, 97.0f},
                            {1920, 2, 90.0f},  {64, 64, 33.0f}};
    std::mt19937 rng(1717);
    size_t deepestOfAll = 0, leastAvailable = SIZE_MAX;
    for (Entry entry : {kRender, kRenderRows, kRenderFrame, kModuleApply}) {
        for (const Shape& s : shapes) {
            for (int32_t kind = 1; kind <= 4; ++kind) {
                for (int32_t pixelSize : {3, 4}) {
                    if (entry == kModuleApply && pixelSize == 4) continue;  // the module's frames are 3-byte
                    Call c{entry, kind, pixelSize, s.width, s.height, 0, s.percent, {{0, 0, 0}}, {}, {}, {}, nullptr};
                    c.colour = RollColour{{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                           static_cast<uint8_t>(rng())}};
                    c.stride = pixelSize * s.width + static_cast<int32_t>(rng() % 8);
                    const size_t bytes = static_cast<size_t>(c.stride) * s.height;
                    for (auto* v : {&c.base, &c.reveal, &c.out}) {
                        v->resize(bytes);
                        for (uint8_t& b : *v) b = static_cast<uint8_t>(rng());
                    }
                    std::unique_ptr<ApplyFixture> fixture;
                    std::vector<uint8_t> want;
                    if (entry == kModuleApply) {
                        fixture.reset(new ApplyFixture(s.width, s.height, rng()));
                        ApplyFields f = fixture->fields;
                        f.direction = RollDirectionOfKind(kind)->bit;
                        f.progress = s.percent / 100.0f;
                        f.rollColour = rng();
                        fixture->SetFields(f);
                        c.fixture = fixture.get();
                        want = fixture->Expected();
                    } else {
                        want = Expected(c);
                    }

                    const StackRun run = RunOnSmallStack(RunCall, &c, kStackBytes);
                    const std::vector<uint8_t>& got = entry == kModuleApply ? fixture->out.storage : c.out;
                    const std::string what = std::string(EntryName(entry)) + ", kind " + std::to_string(kind) + ", " +
                                             std::to_string(pixelSize) + "-byte pixels, " + std::to_string(s.width) +
                                             "x" + std::to_string(s.height) + " at " + std::to_string(s.percent);
                    ASSERT_TRUE(run.ran) << what << ": no thread";
                    ASSERT_EQ(got, want) << what;
                    if (kMeasured) {
                        ASSERT_GE(run.available, kMostStackPerCall + 4096) << what << ": too little stack to measure";
                        EXPECT_LE(run.deepest, kMostStackPerCall) << what;
                    }
                    deepestOfAll = std::max(deepestOfAll, run.deepest);
                    leastAvailable = std::min(leastAvailable, run.available);
                }
            }
        }
    }
    printf("deepest stack use of any call: %zu bytes, on stacks of %zu bytes\n", deepestOfAll, leastAvailable);
}

}  // namespace
