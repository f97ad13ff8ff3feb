// The `roll` MLT transition in melt: Kdenlive-style projects with no
// progress at all roll over the transition's length, every frame the
// reference renderer's for the progress MLT gives, painted whole or in
// bands on MLT's slice threads; and MLT lists its directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "melt_host.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "render/roll_geometry.h"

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

// RGBA frames in MLT's yuv422 (packed Y U Y V) or yuv420p (planes), by
// BT.709's matrix in 16-235 range, chroma the mean over its pixels: the
// plain definition, in double precision.
std::vector<uint8_t> ToYuv(const std::vector<uint8_t>& rgba, int w, int h, bool planar) {
    std::vector<uint8_t> out(planar ? w * h * 3 / 2 : 2 * w * h);
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    auto at = [&](int x, int y) { return &rgba[4 * (static_cast<size_t>(y) * w + x)]; };
    auto luma = [&](const uint8_t* p) { return kr * p[0] + kg * p[1] + kb * p[2]; };
    auto byte = [](double v) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::floor(v + 0.5)))); };
    const int rows = planar ? 2 : 1;
    for (int y = 0; y < h; y += rows)
        for (int x = 0; x < w; x += 2) {
            double u = 0, v = 0;
            for (int dy = 0; dy < rows; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = at(x + dx, y + dy);
                    const double l = luma(p);
                    const uint8_t yy = byte(16 + 219.0 / 255 * l);
                    if (planar)
                        out[(y + dy) * w + x + dx] = yy;
                    else
                        out[2 * ((y + dy) * w + x + dx)] = yy;
                    u += (p[2] - l) / (2 * (1 - kb));
                    v += (p[0] - l) / (2 * (1 - kr));
                }
            u = 128 + 224.0 / 255 * u / (2 * rows), v = 128 + 224.0 / 255 * v / (2 * rows);
            if (planar) {
                out[w * h + (y / 2) * (w / 2) + x / 2] = byte(u);
                out[w * h + (w / 2) * (h / 2) + (y / 2) * (w / 2) + x / 2] = byte(v);
            } else {
                out[2 * (y * w + x) + 1] = byte(u);
                out[2 * (y * w + x) + 3] = byte(v);
            }
        }
    return out;
}

// The memory rows or columns, [begin, end), of a frame's samples that the
// band of a frame at `progress` covers, widened to whole chroma samples.
std::pair<int, int> BandSpan(const RollDirection& d, bool reverse, float progress, int w, int h, bool planar) {
    const bool columns = d.axis == kRollLinesAreColumns, mirrored = d.start == kRollStartsAtFirst;
    const int n = columns ? w : h;
    const RollZones z = RollZonesOf(
        RollGeometryFor(n, columns ? kColumnRadiusFactor : kRowRadiusFactor, RollPercentOf(progress, reverse)));
    int begin = mirrored ? n - z.trailBegin : z.leadEnd, end = mirrored ? n - z.leadEnd : z.trailBegin;
    const int align = columns || planar ? 2 : 1;
    if (end > begin) begin = begin / align * align, end = std::min(n, (end + align - 1) / align * align);
    return {begin, end};
}

// Where the consumer asks for YUV, the roll is painted in it: every sample
// within one code value of the RGBA path's frame converted, and outside the
// band exactly what the first or the second clip shows in that format
// (frames before and after the transition), untouched.
TEST(MltRoll, PaintsInTheConsumersYuv) {
    const MeltSandbox melt("mlt-" + TestName(), {ROLL_MLT_MODULE}, {}, MeltPictures{48, true});
    const int w = melt.kWidth, h = melt.kHeight;
    int i = 0;
    for (const char* format : {"yuv422", "yuv420p"}) {
        const bool planar = std::string(format) == "yuv420p";
        for (const RollDirection& d : kRollDirections)
            for (const char* reverse : {"0", "1"}) {
                const TwoClipProject project{"roll", {{"direction", d.name}, {"reverse", reverse}, {"colour", "#336699"}}};
                const std::string what = std::string(format) + " " + d.name + " reverse=" + reverse;
                const auto yuv = melt.Render(project, "yuv" + std::to_string(i), format);
                const auto rgba = melt.Render(project, "rgba" + std::to_string(i++));
                ASSERT_EQ(yuv.size(), rgba.size()) << what;
                ASSERT_FALSE(yuv.empty()) << what;
                const std::vector<uint8_t>&first = yuv.front(), &second = yuv.back();
                for (int k = 0; k < project.length(); ++k) {
                    const int t = project.bStart + k;
                    const std::vector<uint8_t> want = ToYuv(rgba[t], w, h, planar);
                    const auto band = BandSpan(d, reverse[0] == '1', PositionProgress(k, project.length()), w, h,
                                               planar);
                    const bool columns = d.axis == kRollLinesAreColumns;
                    int off = 0, copies = 0;
                    for (size_t s = 0; s < want.size(); ++s) {
                        if (std::abs(yuv[t][s] - want[s]) > 1) ++off;
                        // The sample's row and column (in pixels).
                        int x, y;
                        if (!planar) {
                            x = static_cast<int>(s / 2 % w), y = static_cast<int>(s / 2 / w);
                        } else if (s < static_cast<size_t>(w * h)) {
                            x = static_cast<int>(s % w), y = static_cast<int>(s / w);
                        } else {
                            const size_t c = (s - w * h) % ((w / 2) * (h / 2));
                            x = 2 * static_cast<int>(c % (w / 2)), y = 2 * static_cast<int>(c / (w / 2));
                        }
                        const int line = columns ? x : y;
                        if (line >= band.first && line < band.second) continue;
                        if (yuv[t][s] != first[s] && yuv[t][s] != second[s]) ++copies;
                    }
                    EXPECT_EQ(off, 0) << what << ", frame " << t << ": samples more than 1 from the RGBA path's";
                    EXPECT_EQ(copies, 0) << what << ", frame " << t << ": samples outside the band not copied";
                }
            }
    }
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
