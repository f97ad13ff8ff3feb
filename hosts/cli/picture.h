// A picture in the module's own layout: 24-bit pixels (bytes blue, green,
// red), rows padded to a multiple of 4 bytes, top row first; after the last
// row, kReadPadding zero bytes, since swscale's vector loads read up to 16
// bytes past the last pixel they convert.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct Picture {
    static constexpr size_t kReadPadding = 64;
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;
    std::vector<uint8_t> bytes;

    static ptrdiff_t StrideFor(int width) { return (3 * static_cast<ptrdiff_t>(width) + 3) / 4 * 4; }
    static Picture Blank(int width, int height) {
        Picture p;
        p.width = width;
        p.height = height;
        p.stride = StrideFor(width);
        p.bytes.assign(static_cast<size_t>(p.stride) * height + kReadPadding, 0);
        return p;
    }
    uint8_t* row(int y) { return bytes.data() + y * stride; }
    const uint8_t* row(int y) const { return bytes.data() + y * stride; }
    uint8_t* at(int x, int y) { return row(y) + 3 * x; }
};
