// One call of vxDLLApplyEffect, made from the fuzzer's input and checked
// against the reference at every CPU level this machine offers: the output
// frame, inside the region and out, must match byte for byte, and the call
// must return 1. The region may reach past the frame's left, top and right
// edges: the module clips it to the frame, and the reference is given the
// clipped region (the bottom edge is the host's to keep, as the record
// gives no height).
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "fuzz_input.h"
#include "plugin/api.h"
#include "reference_roll.h"
#include "render/cpu_level_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);

    ApplyFields f{};
    f.frameWidth = in.ConsumeIntegralInRange<int32_t>(1, 320);
    const int32_t frameHeight = in.ConsumeIntegralInRange<int32_t>(1, 96);
    f.regionX = in.ConsumeIntegralInRange<int32_t>(-8, f.frameWidth + 8);
    f.regionY = in.ConsumeIntegralInRange<int32_t>(-8, frameHeight);
    f.regionWidth = in.ConsumeIntegralInRange<int32_t>(-3, f.frameWidth + 16);
    f.regionHeight = in.ConsumeIntegralInRange<int32_t>(-3, frameHeight - f.regionY);
    f.direction = in.ConsumeIntegral<uint32_t>();
    f.options = in.ConsumeIntegral<uint32_t>();
    f.rollColour = in.ConsumeIntegral<uint32_t>();
    f.progress = FuzzFloat(in, 0.0f, 1.0f);

    const size_t frameBytes = static_cast<size_t>(ReferenceRowStride(f.frameWidth)) * frameHeight;
    ExactBuffer a(frameBytes), b(frameBytes), out(frameBytes), expected(frameBytes), header(40);
    FuzzPixels(in, a.data, frameBytes);
    FuzzPixels(in, b.data, frameBytes);
    FuzzPixels(in, out.data, frameBytes);
    FuzzPixels(in, header.data, header.size);
    memcpy(header.data + kFrameHeaderWidth, &f.frameWidth, 4);
    memcpy(expected.data, out.data, frameBytes);
    ExactBuffer before(frameBytes);
    memcpy(before.data, out.data, frameBytes);

    // The record in its own exact allocation, its unread words full of junk.
    ExactBuffer record(kEffFrameSize);
    FuzzPixels(in, record.data, record.size);
    auto put = [&](size_t offset, const void* value, size_t n) { memcpy(record.data + offset, value, n); };
    put(kEffFrameOutputPixels, &out.data, sizeof(void*));
    put(kEffFrameHeader, &header.data, sizeof(void*));
    put(kEffFrameSourceAPixels, &a.data, sizeof(void*));
    put(kEffFrameSourceBPixels, &b.data, sizeof(void*));
    put(kEffFrameDirection, &f.direction, 4);
    put(kEffFrameOptions, &f.options, 4);
    put(kEffFrameRollColour, &f.rollColour, 4);
    put(kEffFrameProgress, &f.progress, 4);
    put(kEffFrameRegionX, &f.regionX, 4);
    put(kEffFrameRegionY, &f.regionY, 4);
    put(kEffFrameRegionWidth, &f.regionWidth, 4);
    put(kEffFrameRegionHeight, &f.regionHeight, 4);

    ApplyFields clipped = f;
    if (clipped.regionX < 0) clipped.regionWidth += clipped.regionX, clipped.regionX = 0;
    if (clipped.regionY < 0) clipped.regionHeight += clipped.regionY, clipped.regionY = 0;
    clipped.regionWidth = std::min(clipped.regionWidth, f.frameWidth - clipped.regionX);
    if (clipped.regionWidth > 0 && clipped.regionHeight > 0) ReferenceApply(clipped, a.data, b.data, expected.data);
    for (int level = kRollCpuSse2; level <= RollCpuLevelOffered(); ++level) {
        RollCpuLimitLevel(static_cast<RollCpuLevel>(level));
        memcpy(out.data, before.data, frameBytes);
        const int32_t result = vxDLLApplyEffect(1, reinterpret_cast<const EffFrame*>(record.data));
        if (result != 1) {
            fprintf(stderr, "vxDLLApplyEffect returned %d\n", result);
            abort();
        }
        if (memcmp(out.data, expected.data, frameBytes) != 0) {
            size_t i = 0;
            while (out.data[i] == expected.data[i]) ++i;
            fprintf(stderr,
                    "output differs from the reference at byte %zu (module %u, reference %u), CPU level %s: frame "
                    "%dx%d, region %d,%d %dx%d, direction %#x, options %#x, colour %#x, progress %a\n",
                    i, out.data[i], expected.data[i], RollCpuLevelName(static_cast<RollCpuLevel>(level)), f.frameWidth,
                    frameHeight, f.regionX, f.regionY, f.regionWidth, f.regionHeight, f.direction, f.options,
                    f.rollColour, static_cast<double>(f.progress));
            abort();
        }
    }
    return 0;
}
