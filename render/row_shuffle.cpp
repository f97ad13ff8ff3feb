#include "render/row_shuffle.h"

#include <string.h>

#include "render/cpu_features.h"
#include "render/roll_geometry.h"
#include "render/row_ops.h"

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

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

// The first `bytes` (3 to 15, whole pixels) of the 16 in `b`, as a few
// overlapping stores.
inline void StoreFirst(uint8_t* out, const uint8_t b[16], size_t bytes) {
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

// Each level's loop over the groups: whole 16-byte stores while there is
// room (the next group, or the next run, overwrites the bytes past each
// group's own), then only the group's own bytes. The groups are independent
// of each other, so their loads and shuffles overlap.

// Plain C++: each output byte looked up in the window, a byte at a time,
// with the same rule as the vector shuffles (a lane of 0x80 gives 0).
void DarkenShuffledPortable(uint8_t* out, const uint8_t* in, const ShuffleGroup* groups, int32_t count, size_t room,
                            int32_t pixelSize) {
    for (int32_t g = 0; g < count; ++g) {
        const ShuffleGroup& group = groups[g];
        const uint8_t* window = in + group.inByte;
        uint8_t v[16];
        for (int b = 0; b < 16; ++b) {
            const uint8_t lane = group.lanes[b];
            const uint8_t x = lane < 16 ? window[lane] : 0;
            v[b] = pixelSize == 4 && (b & 3) == 3 ? x : RollDarken(x);
        }
        if (group.outByte + size_t{16} <= room)
            memcpy(out + group.outByte, v, 16);
        else
            StoreFirst(out + group.outByte, v, group.bytes);
    }
}

#if defined(__i386__) || defined(__x86_64__)

__attribute__((target("ssse3"))) inline __m128i GatheredSsse3(const uint8_t* in, const ShuffleGroup& g,
                                                              __m128i amount) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + g.inByte));
    const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.lanes));
    return _mm_subs_epu8(_mm_shuffle_epi8(window, lanes), amount);
}

__attribute__((target("ssse3"))) void DarkenShuffledSsse3(uint8_t* out, const uint8_t* in,
                                                          const ShuffleGroup* groups, int32_t count, size_t room,
                                                          int32_t pixelSize) {
    // The saturating subtract is Darken16's rule in one instruction.
    const __m128i amount = reinterpret_cast<__m128i>(DarkenAmount(pixelSize));
    int32_t g = 0;
    for (; g < count && groups[g].outByte + size_t{16} <= room; ++g)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + groups[g].outByte), GatheredSsse3(in, groups[g], amount));
    for (; g < count; ++g) {
        uint8_t b[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), GatheredSsse3(in, groups[g], amount));
        StoreFirst(out + groups[g].outByte, b, groups[g].bytes);
    }
}

#elif defined(__wasm_simd128__)

inline v128_t GatheredSimd128(const uint8_t* in, const ShuffleGroup& g, v128_t amount) {
    // swizzle gives 0 for a lane of 16 or more, as pshufb does for 0x80.
    return wasm_u8x16_sub_sat(wasm_i8x16_swizzle(wasm_v128_load(in + g.inByte), wasm_v128_load(g.lanes)), amount);
}

void DarkenShuffledSimd128(uint8_t* out, const uint8_t* in, const ShuffleGroup* groups, int32_t count, size_t room,
                           int32_t pixelSize) {
    const Bytes16 amountBytes = DarkenAmount(pixelSize);
    const v128_t amount = wasm_v128_load(&amountBytes);
    int32_t g = 0;
    for (; g < count && groups[g].outByte + size_t{16} <= room; ++g)
        wasm_v128_store(out + groups[g].outByte, GatheredSimd128(in, groups[g], amount));
    for (; g < count; ++g) {
        uint8_t b[16];
        wasm_v128_store(b, GatheredSimd128(in, groups[g], amount));
        StoreFirst(out + groups[g].outByte, b, groups[g].bytes);
    }
}

#elif defined(__aarch64__) && defined(__ARM_NEON)

inline uint8x16_t GatheredNeon(const uint8_t* in, const ShuffleGroup& g, uint8x16_t amount) {
    // tbl gives 0 for a lane of 16 or more, as pshufb does for 0x80.
    return vqsubq_u8(vqtbl1q_u8(vld1q_u8(in + g.inByte), vld1q_u8(g.lanes)), amount);
}

void DarkenShuffledNeon(uint8_t* out, const uint8_t* in, const ShuffleGroup* groups, int32_t count, size_t room,
                        int32_t pixelSize) {
    const Bytes16 amountBytes = DarkenAmount(pixelSize);
    uint8_t a[16];
    memcpy(a, &amountBytes, 16);
    const uint8x16_t amount = vld1q_u8(a);
    int32_t g = 0;
    for (; g < count && groups[g].outByte + size_t{16} <= room; ++g)
        vst1q_u8(out + groups[g].outByte, GatheredNeon(in, groups[g], amount));
    for (; g < count; ++g) {
        uint8_t b[16];
        vst1q_u8(b, GatheredNeon(in, groups[g], amount));
        StoreFirst(out + groups[g].outByte, b, groups[g].bytes);
    }
}

#endif

}  // namespace

void DarkenShuffled(uint8_t* out, const uint8_t* in, const ShuffleGroup* groups, int32_t count, size_t room,
                    int32_t pixelSize) {
    switch (RollCpuLevelInUse()) {
#if defined(__i386__) || defined(__x86_64__)
        case kRollCpuSsse3:
            DarkenShuffledSsse3(out, in, groups, count, room, pixelSize);
            return;
#elif defined(__wasm_simd128__)
        case kRollCpuSimd128:
            DarkenShuffledSimd128(out, in, groups, count, room, pixelSize);
            return;
#elif defined(__aarch64__) && defined(__ARM_NEON)
        case kRollCpuNeon:
            DarkenShuffledNeon(out, in, groups, count, room, pixelSize);
            return;
#endif
        default:
            DarkenShuffledPortable(out, in, groups, count, room, pixelSize);
            return;
    }
}
