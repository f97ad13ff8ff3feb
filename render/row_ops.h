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

// `count` pixels of 3 bytes, all `px`.
inline void RowFill3(uint8_t* out, const uint8_t px[3], size_t count) {
    // Build a block of whole pixels once, then store it block by block.
    enum { kBlockPixels = 16, kBlockBytes = 3 * kBlockPixels };
    uint8_t block[kBlockBytes];
    for (size_t i = 0; i < kBlockBytes; i += 3) {
        block[i] = px[0];
        block[i + 1] = px[1];
        block[i + 2] = px[2];
    }
    size_t bytes = 3 * count;
    while (bytes >= kBlockBytes) {
        memcpy(out, block, kBlockBytes);
        out += kBlockBytes;
        bytes -= kBlockBytes;
    }
    memcpy(out, block, bytes);
}
