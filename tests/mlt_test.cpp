// The `roll` MLT transition in melt: Kdenlive-style projects with no
// progress at all roll over the transition's length, every frame the
// reference renderer's for the progress MLT gives, painted whole or in
// bands on MLT's slice threads; and MLT lists its directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "melt_host.h"
#include "render/roll_directions.h"

namespace {

const RollColour kWhite{{255, 255, 255}}, kSlate{{0x33, 0x66, 0x99}};

std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

struct LookCase {
    const char* name;
    std::map<std::string, std::string> properties;
    ExpectedLook look;
};

TEST(MltRoll, KdenliveStyleProjectsRollWithoutProgress) {
    const MeltSandbox melt("mlt-" + TestName(), {ROLL_MLT_MODULE});
    const LookCase cases[] = {
        {"defaults", {}, {1, false, kWhite}},
        {"right", {{"direction", "right"}, {"colour", "#336699"}}, {2, false, kSlate}},
        {"down reverse", {{"direction", "down"}, {"reverse", "1"}}, {3, true, kWhite}},
        // Kdenlive writes colours as 0xRRGGBBAA.
        {"up reverse, Kdenlive's colour", {{"direction", "up"}, {"reverse", "1"}, {"colour", "0x336699ff"}},
         {4, true, kSlate}},
    };
    int i = 0;
    for (const LookCase& c : cases) {
        const TwoClipProject project{"roll", c.properties};
        const int n = project.length();
        melt.ExpectTimeline(melt.Render(project, "case" + std::to_string(i++)), project,
                            [n](int k) { return PositionProgress(k, n); }, c.look, c.name);
    }
}

// One cylinder across the frame however many bands paint it: the same bytes
// on the calling thread, in 4 bands, and on all of MLT's slice threads.
TEST(MltRoll, SlicedFramesAreTheWholeFrame) {
    const MeltSandbox melt("mlt-" + TestName(), {ROLL_MLT_MODULE});
    for (const char* direction : {"up", "down"}) {
        const ExpectedLook look{RollDirectionNamed(direction)->kind, false, kWhite};
        std::vector<std::vector<uint8_t>> whole;
        for (const char* threads : {"1", "4", "0"}) {
            const std::string what = std::string(direction) + " threads=" + threads;
            const TwoClipProject project{"roll", {{"direction", direction}, {"threads", threads}}};
            const auto frames = melt.Render(project, std::string(direction) + "-" + threads);
            if (whole.empty())
                whole = frames;
            else
                EXPECT_TRUE(frames == whole) << what << " differs from threads=1";
            const int n = project.length();
            melt.ExpectTimeline(frames, project, [n](int k) { return PositionProgress(k, n); }, look, what);
        }
    }
}

// A consumer that asks for RGB gets the roll in RGB, with no conversion.
TEST(MltRoll, RollsInRgbForAnRgbConsumer) {
    const MeltSandbox melt("mlt-" + TestName(), {ROLL_MLT_MODULE});
    const TwoClipProject project{"roll", {{"direction", "right"}, {"reverse", "1"}, {"colour", "#336699"}}};
    const int n = project.length();
    melt.ExpectTimeline(melt.Render(project, "rgb", "rgb24"), project, [n](int k) { return PositionProgress(k, n); },
                        {2, true, kSlate}, "rgb24", 3);
}

// A `progress` property, when set, decides instead of the position.
TEST(MltRoll, ProgressPropertyOverridesThePosition) {
    const MeltSandbox melt("mlt-" + TestName(), {ROLL_MLT_MODULE});
    const TwoClipProject project{"roll", {{"progress", "0.3"}, {"direction", "left"}}};
    melt.ExpectTimeline(melt.Render(project, "fixed"), project, [](int) { return static_cast<float>(0.3); },
                        {1, false, kWhite}, "progress=0.3");
}

// Clips on either track in either order, on melt's tracks and on Kdenlive's:
// the clip that plays first rolls away to the one that follows, with no cut
// at either end, also where the transition runs on over the second clip
// alone (it rolls over the overlap), with reverse keeping its meaning.
TEST(MltRoll, RollsFromTheClipThatPlaysFirst) {
    const MeltSandbox melt("mlt-" + TestName(), {ROLL_MLT_MODULE});
    struct Layout {
        const char* name;
        bool firstOnTop, kdenliveTracks;
        int pastOverlap;
    };
    const Layout layouts[] = {
        {"first below", false, false, 0},
        {"first on top", true, false, 0},
        {"Kdenlive's tracks, first below", false, true, 0},
        {"Kdenlive's tracks, first on top", true, true, 0},
        {"past the overlap, first below", false, true, 9},
        {"past the overlap, first on top", true, false, 9},
    };
    int i = 0;
    for (const Layout& l : layouts)
        for (const char* reverse : {"0", "1"}) {
            TwoClipProject project{"roll", {{"direction", "up"}, {"reverse", reverse}}};
            project.firstOnTop = l.firstOnTop;
            project.kdenliveTracks = l.kdenliveTracks;
            project.pastOverlap = l.pastOverlap;
            const int n = project.length();
            melt.ExpectTimeline(melt.Render(project, "layout" + std::to_string(i++)), project,
                                [n](int k) { return PositionProgress(k, n); },
                                {4, reverse[0] == '1', kWhite}, std::string(l.name) + " reverse=" + reverse);
        }
}

// A colour or direction MLT cannot read is warned about once for each value
// it takes, not at every frame, and the roll goes on (black, rolling left).
TEST(MltRoll, WarnsOnceAboutAColourOrDirectionItCannotRead) {
    const MeltSandbox melt("mlt-" + TestName(), {ROLL_MLT_MODULE});
    const TwoClipProject project{"roll", {{"colour", "#zzzzzz"}, {"direction", "sideways"}}};
    std::string log;
    const auto frames = melt.Render(project, "bad", "rgba", &log);
    const int n = project.length();
    melt.ExpectTimeline(frames, project, [n](int k) { return PositionProgress(k, n); }, {1, false, {{0, 0, 0}}},
                        "#zzzzzz");
    auto count = [&](const std::string& text) {
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count("colour \"#zzzzzz\" is not a colour"), 1u) << log;
    EXPECT_EQ(count("unknown direction \"sideways\""), 1u) << log;
}

// melt -query shows the directions as a list of values: the shared table's
// names, in its order.
TEST(MltRoll, QueryListsTheDirections) {
    const MeltSandbox melt("mlt-" + TestName(), {ROLL_MLT_MODULE});
    std::string query;
    ASSERT_EQ(melt.Run("melt -query transition=roll", &query), 0) << query;
    std::vector<std::string> names;
    for (const RollDirection& d : kRollDirections) names.push_back(d.name);
    EXPECT_EQ(QueriedValues(query, "direction"), names) << query;
    for (const char* parameter : {"reverse", "colour", "progress"})
        EXPECT_NE(query.find(std::string("identifier: ") + parameter), std::string::npos) << parameter << "\n" << query;
}

}  // namespace
