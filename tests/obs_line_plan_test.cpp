// The line plan that rollfx-obs hands its pixel shader, applied here on the
// CPU exactly as the shader applies it (a fetch per pixel: copy, darken the
// planned source line, or fill), must give the reference renderer's frame.
// This holds without a GPU, so it also runs where OBS cannot start.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "hosts/obs/line_plan.h"
#include "reference_roll.h"

namespace {

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The pixel shader's reading of the plan, for RGBA frames stored top row
// first; `base` and `reveal` are the textures bound as such.
std::vector<uint8_t> ApplyLikeTheShader(const std::vector<uint8_t>& plan, bool columns, const uint8_t* base,
                                        const uint8_t* reveal, int32_t w, int32_t h) {
    std::vector<uint8_t> out(4 * static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* texel = &plan[4 * static_cast<size_t>(columns ? x : y)];
            uint8_t* o = &out[4 * (static_cast<size_t>(y) * w + x)];
            const size_t here = 4 * (static_cast<size_t>(y) * w + x);
            switch (texel[3]) {
                case 0:
                    memcpy(o, base + here, 4);
                    break;
                case 1:
                    memcpy(o, reveal + here, 4);
                    break;
                case 2: {
                    const int32_t source = texel[0] + 256 * texel[1];
                    const int32_t sx = columns ? source : x, sy = columns ? y : source;
                    EXPECT_TRUE(sx >= 0 && sx < w && sy >= 0 && sy < h) << "source line " << source;
                    const uint8_t* s = base + 4 * (static_cast<size_t>(sy) * w + sx);
                    for (int i = 0; i < 3; ++i) o[i] = s[i] < 4 ? 0 : static_cast<uint8_t>(s[i] - 4);
                    o[3] = s[3];
                    break;
                }
                case 3:
                    memcpy(o, texel, 3);
                    o[3] = 255;
                    break;
                default:
                    ADD_FAILURE() << "treatment " << int(texel[3]);
            }
        }
    }
    return out;
}

struct PlanCase {
    int32_t width, height;
};

// Odd sizes, lines of one pixel, and sizes where the band is well over a
// hundred lines; every kind (and no roll) both ways, at the endpoints (also -0),
// just inside them, and past them (progress is never clamped).
const PlanCase kSizes[] = {{1, 1}, {2, 5}, {37, 23}, {300, 4}, {5, 300}, {1280, 8}, {8, 720}};
const float kProgress[] = {0.0f, -0.0f, 1.0f, 1e-7f, 0.001f, 0.1f, 0.33f, 0.5f, 0.8125f, 0.9999f, -0.25f, 1.3f};

TEST(ObsLinePlan, AppliedAsTheShaderDoesGivesTheReferenceFrame) {
    const uint8_t colours[2][3] = {{255, 255, 255}, {17, 200, 96}};
    for (const PlanCase& size : kSizes) {
        const size_t bytes = 4 * static_cast<size_t>(size.width) * size.height;
        const std::vector<uint8_t> first = Random(bytes, 11u + size.width);
        const std::vector<uint8_t> second = Random(bytes, 23u + size.height);
        for (int32_t kind = 0; kind <= 4; ++kind) {
            for (bool reverse : {false, true}) {
                const uint8_t* colour = colours[(kind + reverse) % 2];
                const RollLook look{kind, reverse, {{colour[0], colour[1], colour[2]}}};
                const RollPlanShape shape = RollPlanShapeOf(kind, size.width, size.height);
                ASSERT_EQ(shape.lineCount, shape.columns ? size.width : size.height);
                // Base and reveal as the plug-in binds them.
                const uint8_t* base = reverse ? second.data() : first.data();
                const uint8_t* reveal = reverse ? first.data() : second.data();
                for (float progress : kProgress) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " kind " << kind
                                                    << (reverse ? " reverse" : "") << " progress " << progress
                                                    << (signbit(progress) ? " (negative)" : ""));
                    std::vector<uint8_t> plan(4 * static_cast<size_t>(shape.lineCount), 0xEE);
                    RollBuildLinePlan(plan.data(), size.width, size.height, progress, look);
                    const std::vector<uint8_t> got =
                        ApplyLikeTheShader(plan, shape.columns, base, reveal, size.width, size.height);
                    std::vector<uint8_t> want(bytes);
                    ReferenceFrame(first.data(), second.data(), want.data(), size.width, size.height, 4,
                                   4 * size.width, progress, reverse, kind, colour);
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

}  // namespace
