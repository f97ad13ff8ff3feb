/*
 * Applies a plan holding one 4-byte texel per column or per row, as `columns` says. For each pixel
 * the texel's last byte picks the treatment: 0 copies base, 1 copies reveal, 2 darkens a pixel
 * fetched from the planned line of base, 3 fills with the texel's own colour. Treatments 0 to 2
 * keep the alpha of the pixel they read.
 */
#include "line_plan_shader.h"

#include <gtest/gtest.h>
#include <string.h>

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
                    // The line number is stored low byte first: 44 and 1 give 44 + 256 = 300.
                    const int32_t source = texel[0] + 256 * texel[1];
                    const int32_t sx = columns ? source : x, sy = columns ? y : source;
                    EXPECT_TRUE(sx >= 0 && sx < w && sy >= 0 && sy < h) << "source line " << source;
                    const uint8_t* s = base + 4 * (static_cast<size_t>(sy) * w + sx);
                    // Darkening stops at 0 instead of wrapping: 10 becomes 6, 3 becomes 0.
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
