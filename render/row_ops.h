// The three things a run of output pixels can be: a copy, a darkened copy,
// or one colour repeated. Plain loops over bytes that the compiler turns into
// vector code.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "render/roll_geometry.h"

inline void RowCopy(uint8_t* out, const uint8_t* in, size_t bytes) { memcpy(out, in, bytes); }

// `count` memory rows of `rowBytes` each, `stride` apart. Rows that fill their
// stride exactly form one block and are copied as one.
inline void RowsCopy(uint8_t* out, const uint8_t* in, size_t rowBytes, ptrdiff_t stride, int32_t count) {
    if (count <= 0) return;
    if (static_cast<ptrdiff_t>(rowBytes) == stride) {
        memcpy(out, in, rowBytes * static_cast<size_t>(count));
        return;
    }
    for (int32_t i = 0; i < count; ++i) memcpy(out + i * stride, in + i * stride, rowBytes);
}

// Saturating subtract of 4 from every byte.
inline void RowDarken(uint8_t* __restrict out, const uint8_t* __restrict in, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = RollDarken(in[i]);
}

// The same for 4-byte pixels, whose byte 3 (alpha) is copied unchanged.
inline void RowDarkenKeepAlpha(uint8_t* __restrict out, const uint8_t* __restrict in, size_t bytes) {
    typedef uint8_t Bytes __attribute__((vector_size(16)));
    const Bytes amount = {4, 4, 4, 0, 4, 4, 4, 0, 4, 4, 4, 0, 4, 4, 4, 0};
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        Bytes v;
        memcpy(&v, in + i, 16);
        v = v - (v < amount ? v : amount);
        memcpy(out + i, &v, 16);
    }
    for (; i < bytes; ++i) out[i] = (i & 3) == 3 ? in[i] : RollDarken(in[i]);
}

inline void RowDarkenPixels(uint8_t* out, const uint8_t* in, size_t bytes, int32_t pixelSize) {
    if (pixelSize == 4)
        RowDarkenKeepAlpha(out, in, bytes);
    else
        RowDarken(out, in, bytes);
}

// `count` pixels of `pixelSize` bytes (3 or 4), all `px`. One block of
// whole pixels is stored, then the row doubles itself by copying what it
// already holds, so a long row takes a handful of block copies.
inline void RowFill(uint8_t* out, const uint8_t px[4], size_t count, int32_t pixelSize) {
    enum { kBlockBytes = 48 };  // 16 pixels of 3 bytes, 12 of 4
    const size_t n = static_cast<size_t>(pixelSize);
    const size_t bytes = n * count;
    size_t done = bytes < kBlockBytes ? bytes : kBlockBytes - kBlockBytes % n;
    for (size_t i = 0; i < done; i += n) memcpy(out + i, px, n);
    while (done < bytes) {
        const size_t chunk = done < bytes - done ? done : bytes - done;
        memcpy(out + done, out, chunk);  // `done` is a whole number of pixels
        done += chunk;
    }
}
