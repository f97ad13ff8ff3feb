// Renders a fixed set of frames through the built module and prints one line
// per frame: the call, and a digest of the whole output frame. Two builds of
// the module render the same bytes when they print the same lines.
//
// Each frame is rendered again through the apply entry linked into this
// program at each CPU level the machine offers, and the line gives those
// digests too, so the two builds are compared at every level. Within one
// build every level must give the module's bytes; a frame where one does not
// is reported and fails the program.
//
// Built with ROLL_DIGESTS_OF_LINKED_ENTRY (the WebAssembly build, which has
// no modules to load), the module's digest is the linked entry's at the
// CPU's own level.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#ifndef ROLL_DIGESTS_OF_LINKED_ENTRY
#include "module_loader.h"
#endif
#include "plugin/api.h"
#include "plugin/records.h"
#include "reference_roll.h"
#include "render/cpu_level_limit.h"

namespace {

uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void Fill(std::vector<uint8_t>& frame, uint32_t seed) {
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(Mix(static_cast<uint32_t>(i) * 2654435761u ^ seed));
}

uint64_t Digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325u;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3u;
    return h;
}

uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

}  // namespace

int main() {
#ifdef ROLL_DIGESTS_OF_LINKED_ENTRY
    struct {
        int32_t apply(int32_t enable, EffFrame* frame) const {
            RollCpuLimitLevel(RollCpuLevelOffered());
            return vxDLLApplyEffect(enable, frame);
        }
    } module;
#else
    LoadedModule module;
    if (!LoadRollModule(BuiltModulePath(), &module)) {
        fprintf(stderr, "roll_frame_digests: cannot load %s\n", BuiltModulePath().c_str());
        return 2;
    }
#endif

    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {2, 3}, {7, 5}, {31, 17}, {98, 40}, {321, 199}, {640, 360}};
    int failures = 0;
    std::vector<float> progresses;
    for (int i = 0; i < 25; ++i) progresses.push_back(static_cast<float>(i) / 24.0f);
    const float specials[] = {nextafterf(1.0f, 0.0f), nextafterf(0.0f, 1.0f), 0.3f, 1.5f, -0.25f, NAN};
    progresses.insert(progresses.end(), specials, specials + sizeof specials / sizeof specials[0]);

    for (const Size& size : sizes) {
        const ptrdiff_t stride = ReferenceRowStride(size.w);
        std::vector<uint8_t> a(stride * size.h), b(stride * size.h), out(stride * size.h);
        Fill(a, 1u + static_cast<uint32_t>(size.w));
        Fill(b, 2u + static_cast<uint32_t>(size.h));
        std::vector<uint8_t> header(40, 0);
        memcpy(header.data() + kFrameHeaderWidth, &size.w, 4);

        struct Region {
            int32_t x, y, w, h;
        };
        std::vector<Region> regions = {{0, 0, size.w, size.h}};
        if (size.w >= 5 && size.h >= 5) regions.push_back({size.w / 5, size.h / 7, size.w * 3 / 5, size.h * 2 / 3});

        for (const Region& r : regions) {
            for (uint32_t direction : {4u, 8u, 1u, 2u}) {
                for (uint32_t reverse : {0u, 1u}) {
                    for (float progress : progresses) {
                        Fill(out, 3u);
                        EffFrame frame{};
                        frame.outputPixels = out.data();
                        frame.frameHeader = header.data();
                        frame.sourceAPixels = a.data();
                        frame.sourceBPixels = b.data();
                        frame.direction = direction;
                        frame.options = reverse;
                        frame.rollColour = 0x00C86432u;
                        frame.progress = progress;
                        frame.regionX = r.x;
                        frame.regionY = r.y;
                        frame.regionWidth = r.w;
                        frame.regionHeight = r.h;
                        module.apply(1, &frame);
                        const uint64_t digest = Digest(out);
                        char call[128];
                        snprintf(call, sizeof call, "%dx%d region %d,%d,%dx%d direction %u reverse %u progress %08x",
                                 size.w, size.h, r.x, r.y, r.w, r.h, direction, reverse, Bits(progress));
                        printf("%s: %016llx", call, static_cast<unsigned long long>(digest));
                        for (int32_t rung = 0; rung < kRollCpuLevelCountOfTarget &&
                                               RollCpuOffers(kRollCpuLevelsOfTarget[rung]);
                             ++rung) {
                            const RollCpuLevel l = RollCpuLimitLevel(kRollCpuLevelsOfTarget[rung]);
                            Fill(out, 3u);
                            vxDLLApplyEffect(1, &frame);
                            const uint64_t atLevel = Digest(out);
                            printf(" %s %016llx", RollCpuLevelName(l), static_cast<unsigned long long>(atLevel));
                            if (atLevel != digest) {
                                fprintf(stderr, "roll_frame_digests: %s differs from the module's at CPU level %s\n",
                                        call, RollCpuLevelName(l));
                                ++failures;
                            }
                        }
                        printf("\n");
                    }
                }
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
