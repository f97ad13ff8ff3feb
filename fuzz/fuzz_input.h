// Turning fuzzer input into the values of one call: progress and percent bit
// patterns that matter, pixel contents, and exact-size frame allocations.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <vector>

// A float: the raw bits of the input, or one of the values at the edges of
// `lo`..`hi` that hand-written tests tend to miss.
inline float FuzzFloat(FuzzedDataProvider& in, float lo, float hi) {
    const float specials[] = {0.0f,
                              -0.0f,
                              lo,
                              hi,
                              nextafterf(lo, -INFINITY),
                              nextafterf(lo, INFINITY),
                              nextafterf(hi, -INFINITY),
                              nextafterf(hi, INFINITY),
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),
                              INFINITY,
                              -INFINITY,
                              std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              (lo + hi) / 2};
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    if (mode < 96) return specials[mode % (sizeof specials / sizeof specials[0])];
    if (mode < 176) return lo + (hi - lo) * in.ConsumeProbability<float>();
    const uint32_t bits = in.ConsumeIntegral<uint32_t>();
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Fills `bytes` from a generator seeded by the input.
inline void FuzzPixels(FuzzedDataProvider& in, uint8_t* bytes, size_t size) {
    uint64_t state = in.ConsumeIntegral<uint64_t>() | 1;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
}

// A buffer in an allocation of exactly its size, so that AddressSanitizer
// catches a byte read or written past its end.
struct ExactBuffer {
    explicit ExactBuffer(size_t n) : size(n), data(static_cast<uint8_t*>(malloc(n ? n : 1))) {}
    ~ExactBuffer() { free(data); }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    size_t size;
    uint8_t* data;
};
