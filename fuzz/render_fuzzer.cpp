// RollRender straight, at the edges of its inputs: any kind, widths and
// heights around 0, row strides from the tightest up, 3- and 4-byte pixels
// and pixel sizes that paint nothing. The areas are exact allocations: the
// last row ends at the region's last pixel, so nothing past it can be touched
// unnoticed. Every CPU level this machine offers paints each input.
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_input.h"
#include "reference_roll.h"
#include "render/cpu_level_limit.h"
#include "render/roll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    const int32_t kind = pick < 200 ? in.ConsumeIntegralInRange<int32_t>(-2, 7) : in.ConsumeIntegral<int32_t>();
    const int32_t width = in.ConsumeIntegralInRange<int32_t>(-3, 400);
    const int32_t height = in.ConsumeIntegralInRange<int32_t>(-3, 64);
    const int32_t slack = in.ConsumeIntegralInRange<int32_t>(0, 9);
    const uint8_t sizePick = in.ConsumeIntegral<uint8_t>();
    const int32_t pixelSize = sizePick < 160 ? 3 : sizePick < 240 ? 4 : in.ConsumeIntegralInRange<int32_t>(-1, 8);
    const int32_t px = pixelSize == 4 ? 4 : 3;  // bytes per pixel of the areas
    const int32_t stride = px * (width > 0 ? width : 1) + slack;
    const float percent = FuzzFloat(in, 0.0f, 100.0f);
    const uint8_t colour[3] = {in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                               in.ConsumeIntegral<uint8_t>()};

    const int32_t rows = height > 0 ? height : 1;
    const size_t bytes = static_cast<size_t>(stride) * (rows - 1) + px * static_cast<size_t>(width > 0 ? width : 1);
    ExactBuffer base(bytes), reveal(bytes), out(bytes), expected(bytes);
    FuzzPixels(in, base.data, bytes);
    FuzzPixels(in, reveal.data, bytes);
    FuzzPixels(in, out.data, bytes);
    memcpy(expected.data, out.data, bytes);
    ExactBuffer before(bytes);
    memcpy(before.data, out.data, bytes);

    ReferenceRollRender(base.data, reveal.data, expected.data, width, height, pixelSize, percent, kind, stride, colour);
    for (int32_t rung = 0; rung < kRollCpuLevelCountOfTarget && RollCpuOffers(kRollCpuLevelsOfTarget[rung]); ++rung) {
        const RollCpuLevel level = RollCpuLimitLevel(kRollCpuLevelsOfTarget[rung]);
        memcpy(out.data, before.data, bytes);
        const int32_t result = RollRender(base.data, reveal.data, out.data, width, height, pixelSize, percent, kind,
                                          stride, RollColour{{colour[0], colour[1], colour[2]}});
        if (result != 1) {
            fprintf(stderr, "RollRender returned %d\n", result);
            abort();
        }
        if (memcmp(out.data, expected.data, bytes) != 0) {
            size_t i = 0;
            while (out.data[i] == expected.data[i]) ++i;
            fprintf(stderr,
                    "output differs from the reference at byte %zu, CPU level %s: %dx%d, stride %d, pixel size %d, "
                    "kind %d, percent %a\n",
                    i, RollCpuLevelName(level), width, height, stride, pixelSize, kind,
                    static_cast<double>(percent));
            abort();
        }
    }
    return 0;
}
