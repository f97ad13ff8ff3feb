// The line plan that rollfx-obs hands its pixel shader, applied here on the
// CPU exactly as the shader applies it (a fetch per pixel: copy, darken the
// planned source line, or fill), must give the reference renderer's frame.
// This holds without a GPU, so it also runs where OBS cannot start.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "hosts/obs/line_plan.h"
#include "line_plan_shader.h"
#include "reference_roll.h"

namespace {

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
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
