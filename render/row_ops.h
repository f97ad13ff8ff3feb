// The three things a run of output pixels can be: a copy, a darkened copy,
// or one colour repeated, as 16-byte vector loops (SSE2 on x86, the
// baseline of both builds).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "render/roll_geometry.h"

typedef uint8_t Bytes16 __attribute__((vector_size(16)));

inline Bytes16 Load16(const uint8_t* p) {
    Bytes16 v;
    memcpy(&v, p, 16);
    return v;
}

inline void Store16(uint8_t* p, Bytes16 v) { memcpy(p, &v, 16); }

inline void StoreAligned16(uint8_t* p, Bytes16 v) { memcpy(__builtin_assume_aligned(p, 16), &v, 16); }

// Fetches bytes [p, p + bytes) of the row `ahead` bytes further on into the
// cache, a 64-byte line at a time.
inline void FetchAhead(const uint8_t* p, size_t bytes, ptrdiff_t ahead) {
    for (size_t i = 0; i < bytes; i += 64) __builtin_prefetch(p + i + ahead);
    if (bytes > 0) __builtin_prefetch(p + bytes - 1 + ahead);
}

// What a copy fetches into the cache as it goes, from the bytes `ahead`
// further on: nothing, the output's, or the output's and the input's. A row
// whose runs come from different images looks to the hardware like short
// streams that each start cold, so each run fetches the same run of the next
// row as it copies.
enum CopyFetch { kFetchNothing, kFetchOutput, kFetchBoth };

// Copies `bytes` bytes with stores aligned to 16 bytes, and one unaligned
// store at each end of the run, overlapping. Each 64 bytes copied also fetch
// the bytes `ahead` further on (0 on a last row), as `kFetch` says.
//
// WebAssembly has no prefetch, so there a run that would fetch ahead (a
// horizontal roll's run of a row) is the engine's own copy instead
// (memory.copy, native code in the engine): a tenth faster than this loop
// in WebAssembly on such rows. Whole rows keep the loop.
template <CopyFetch kFetch>
inline void CopyAligned(uint8_t* out, const uint8_t* in, size_t bytes, ptrdiff_t ahead) {
#if defined(__wasm_bulk_memory__)
    if (kFetch != kFetchNothing) {
        (void)ahead;
        __builtin_memcpy(out, in, bytes);
        return;
    }
#endif
    if (bytes < 16) {
        memcpy(out, in, bytes);
        return;
    }
    Store16(out, Load16(in));
    size_t i = 16 - (reinterpret_cast<uintptr_t>(out) & 15);
    for (; i + 64 <= bytes; i += 64) {
        if (kFetch == kFetchBoth) __builtin_prefetch(in + i + ahead);
        if (kFetch != kFetchNothing) __builtin_prefetch(out + i + ahead);
        const Bytes16 v0 = Load16(in + i), v1 = Load16(in + i + 16), v2 = Load16(in + i + 32),
                      v3 = Load16(in + i + 48);
        StoreAligned16(out + i, v0);
        StoreAligned16(out + i + 16, v1);
        StoreAligned16(out + i + 32, v2);
        StoreAligned16(out + i + 48, v3);
    }
    for (; i + 16 <= bytes; i += 16) StoreAligned16(out + i, Load16(in + i));
    if (kFetch == kFetchBoth) __builtin_prefetch(in + bytes - 1 + ahead);
    if (kFetch != kFetchNothing) __builtin_prefetch(out + bytes - 1 + ahead);
    Store16(out + bytes - 16, Load16(in + bytes - 16));
}

// A copy of whole rows, or of a block of them: one stream the hardware
// fetches ahead by itself.
inline void RowCopy(uint8_t* out, const uint8_t* in, size_t bytes) { CopyAligned<kFetchNothing>(out, in, bytes, 0); }

// `count` memory rows of `rowBytes` each, `stride` apart. Rows that fill their
// stride exactly form one block and are copied as one.
inline void RowsCopy(uint8_t* out, const uint8_t* in, size_t rowBytes, ptrdiff_t stride, int32_t count) {
    if (count <= 0) return;
    if (static_cast<ptrdiff_t>(rowBytes) == stride) {
        RowCopy(out, in, rowBytes * static_cast<size_t>(count));
        return;
    }
    for (int32_t i = 0; i < count; ++i) RowCopy(out + i * stride, in + i * stride, rowBytes);
}

// Back-face darkening of 16 bytes at once; `amount` is 4 for every byte that
// darkens and 0 for alpha bytes, which are copied.
inline Bytes16 Darken16(Bytes16 v, Bytes16 amount) { return v - (v < amount ? v : amount); }

inline Bytes16 DarkenAmount(int32_t pixelSize) {
    const Bytes16 colour = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    const Bytes16 keepAlpha = {4, 4, 4, 0, 4, 4, 4, 0, 4, 4, 4, 0, 4, 4, 4, 0};
    return pixelSize == 4 ? keepAlpha : colour;
}

// Darkens `bytes` bytes of whole pixels (3, or 4 with alpha in byte 3, which
// is copied unchanged), 16 at a time; the last 16 overlap the ones before.
// With 4-byte pixels they start at a pixel boundary, so alpha lines up; with
// 3-byte pixels every byte darkens alike. `out` and `in` never overlap.
inline void RowDarkenPixels(uint8_t* out, const uint8_t* in, size_t bytes, int32_t pixelSize) {
    if (bytes < 16) {
        for (size_t i = 0; i < bytes; ++i) out[i] = pixelSize == 4 && (i & 3) == 3 ? in[i] : RollDarken(in[i]);
        return;
    }
    const Bytes16 amount = DarkenAmount(pixelSize);
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) Store16(out + i, Darken16(Load16(in + i), amount));
    if (i < bytes) Store16(out + bytes - 16, Darken16(Load16(in + bytes - 16), amount));
}

// `bytes` bytes of the pixel `px`, kN bytes at a time: a copy of a fixed
// size is a plain store, where a copy of a size known only at run time would
// be a call into the C library for every pixel.
template <size_t kN>
inline void RepeatPixel(uint8_t* out, const uint8_t px[4], size_t bytes) {
    for (size_t i = 0; i < bytes; i += kN) memcpy(out + i, px, kN);
}

inline void RepeatPixel(uint8_t* out, const uint8_t px[4], size_t bytes, size_t pixelSize) {
    if (pixelSize == 4)
        RepeatPixel<4>(out, px, bytes);
    else
        RepeatPixel<3>(out, px, bytes);
}

// `count` pixels of `pixelSize` bytes (3 or 4), all `px`. The pixels repeat
// every 48 bytes (a multiple of both sizes), so the row is stored as three
// 16-byte vectors over and over, at aligned addresses, with one unaligned
// store at each end.
inline void RowFill(uint8_t* out, const uint8_t px[4], size_t count, int32_t pixelSize) {
    enum { kPeriod = 48 };
    const size_t n = static_cast<size_t>(pixelSize);
    const size_t bytes = n * count;
    if (bytes < 16) {
        RepeatPixel(out, px, bytes, n);
        return;
    }
    // Two periods, so that 16 bytes from any phase of the first can be read.
    uint8_t pattern[2 * kPeriod];
    RepeatPixel(pattern, px, kPeriod, n);
    memcpy(pattern + kPeriod, pattern, kPeriod);

    Store16(out, Load16(pattern));
    size_t i = 16 - (reinterpret_cast<uintptr_t>(out) & 15);
    const size_t phase = i % kPeriod;
    const Bytes16 v0 = Load16(pattern + phase), v1 = Load16(pattern + phase + 16),
                  v2 = Load16(pattern + (phase + 32) % kPeriod);
    for (; i + kPeriod <= bytes; i += kPeriod) {
        StoreAligned16(out + i, v0);
        StoreAligned16(out + i + 16, v1);
        StoreAligned16(out + i + 32, v2);
    }
    if (i + 16 <= bytes) StoreAligned16(out + i, v0);
    if (i + 32 <= bytes) StoreAligned16(out + i + 16, v1);
    Store16(out + bytes - 16, Load16(pattern + (bytes - 16) % kPeriod));
}
