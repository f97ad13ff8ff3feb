#include "render/row_shuffle.h"

#include <string.h>

#include "render/row_ops.h"

#include <tmmintrin.h>

int32_t ShuffleGroupsFor(const uint32_t* sources, int32_t count, size_t pixelSize, size_t rowBytes,
                         ShuffleGroup* groups) {
    const size_t perGroup = 16 / pixelSize;
    int32_t made = 0;
    size_t outByte = 0;
    for (int32_t i = 0; i < count;) {
        ShuffleGroup& g = groups[made++];
        // The window starts at the first pixel's source, or earlier where
        // that would read past the row; either way the first pixel fits, so
        // every group takes at least one.
        const size_t window = sources[i] <= rowBytes - 16 ? sources[i] : rowBytes - 16;
        memset(g.lanes, 0x80, sizeof g.lanes);
        size_t k = 0;
        for (; i < count && k < perGroup && sources[i] >= window && sources[i] + pixelSize <= window + 16; ++i, ++k) {
            for (size_t b = 0; b < pixelSize; ++b)
                g.lanes[k * pixelSize + b] = static_cast<uint8_t>(sources[i] - window + b);
        }
        g.inByte = static_cast<uint32_t>(window);
        g.outByte = static_cast<uint16_t>(outByte);
        g.bytes = static_cast<uint16_t>(k * pixelSize);
        outByte += k * pixelSize;
    }
    return made;
}

namespace {

// The first `bytes` (3 to 15, whole pixels) of `v`, as a few overlapping
// stores.
__attribute__((target("ssse3"))) inline void StoreFirst(uint8_t* out, __m128i v, size_t bytes) {
    uint8_t b[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), v);
    if (bytes >= 8) {
        memcpy(out, b, 8);
        memcpy(out + bytes - 8, b + bytes - 8, 8);
    } else if (bytes >= 4) {
        memcpy(out, b, 4);
        memcpy(out + bytes - 4, b + bytes - 4, 4);
    } else {
        memcpy(out, b, 3);
    }
}

__attribute__((target("ssse3"))) inline __m128i Gathered(const uint8_t* in, const ShuffleGroup& g, __m128i amount) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + g.inByte));
    const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.lanes));
    return _mm_subs_epu8(_mm_shuffle_epi8(window, lanes), amount);
}

}  // namespace

__attribute__((target("ssse3"))) void DarkenShuffled(uint8_t* out, const uint8_t* in, const ShuffleGroup* groups,
                                                     int32_t count, size_t room, int32_t pixelSize) {
    // The saturating subtract is Darken16's rule in one instruction.
    const __m128i amount = reinterpret_cast<__m128i>(DarkenAmount(pixelSize));
    // Whole stores while there is room: the next group, or the next run,
    // overwrites the bytes past each group's own. The groups are
    // independent of each other, so their loads and shuffles overlap.
    int32_t g = 0;
    for (; g < count && groups[g].outByte + size_t{16} <= room; ++g)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + groups[g].outByte), Gathered(in, groups[g], amount));
    for (; g < count; ++g) StoreFirst(out + groups[g].outByte, Gathered(in, groups[g], amount), groups[g].bytes);
}
