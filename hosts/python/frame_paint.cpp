#include "frame_paint.h"

#include <string.h>

#include <memory>

namespace {

// Pixels packed (bytes of a pixel adjacent, pixels adjacent) and rows a
// positive stride apart that the renderer can take.
bool RowsPacked(const ptrdiff_t strides[3], int32_t height, int32_t channels, ptrdiff_t rowBytes) {
    if (strides[2] != 1 || strides[1] != channels) return false;
    return height == 1 || (strides[0] >= rowBytes && strides[0] <= INT32_MAX);
}

// The stride between rows; a frame of one row takes any.
ptrdiff_t RowStep(const ptrdiff_t strides[3], int32_t height, ptrdiff_t rowBytes) {
    return height == 1 ? rowBytes : strides[0];
}

// Copies the frame's bytes from one layout to another.
void CopyFrame(const uint8_t* from, const ptrdiff_t fromStrides[3], uint8_t* to, const ptrdiff_t toStrides[3],
               int32_t height, int32_t width, int32_t channels) {
    const bool fromPacked = fromStrides[2] == 1 && fromStrides[1] == channels;
    const bool toPacked = toStrides[2] == 1 && toStrides[1] == channels;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = from + y * fromStrides[0];
        uint8_t* o = to + y * toStrides[0];
        if (fromPacked && toPacked) {
            memcpy(o, in, rowBytes);
            continue;
        }
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < channels; ++c)
                o[x * toStrides[1] + c * toStrides[2]] = in[x * fromStrides[1] + c * fromStrides[2]];
    }
}

// A packed frame with rows `rowStep` apart, owned here.
struct PackedCopy {
    std::unique_ptr<uint8_t[]> bytes;
    ptrdiff_t strides[3];

    PackedCopy(int32_t height, ptrdiff_t rowStep, ptrdiff_t rowBytes, int32_t channels)
        : bytes(new uint8_t[static_cast<size_t>(height - 1) * static_cast<size_t>(rowStep) +
                            static_cast<size_t>(rowBytes)]),
          strides{rowStep, channels, 1} {}
};

}  // namespace

void PaintFrame(const FramePaint& p) {
    if (p.height <= 0 || p.width <= 0) return;
    const int32_t h = p.height, w = p.width, c = p.channels;
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(w) * c;

    // The one row stride of all three frames: the output's where the
    // renderer can write it in place, else that of a packed frame.
    const bool outInPlace = RowsPacked(p.outStrides, h, c, rowBytes);
    const ptrdiff_t stride = outInPlace ? RowStep(p.outStrides, h, rowBytes) : rowBytes;

    std::unique_ptr<PackedCopy> outCopy, firstCopy, secondCopy;
    uint8_t* out = p.out;
    if (!outInPlace) {
        outCopy = std::make_unique<PackedCopy>(h, stride, rowBytes, c);
        out = outCopy->bytes.get();
    }
    auto source = [&](const StridedFrame& f, std::unique_ptr<PackedCopy>& copy) -> const uint8_t* {
        if (RowsPacked(f.strides, h, c, rowBytes) && RowStep(f.strides, h, rowBytes) == stride) return f.data;
        copy = std::make_unique<PackedCopy>(h, stride, rowBytes, c);
        CopyFrame(f.data, f.strides, copy->bytes.get(), copy->strides, h, w, c);
        return copy->bytes.get();
    };
    const uint8_t* first = source(p.first, firstCopy);
    const uint8_t* second = source(p.second, secondCopy);

    const PixelRect& r = p.region;
    if (r.x != 0 || r.y != 0 || r.width != w || r.height != h) {
        const ptrdiff_t packed[3] = {stride, c, 1};
        CopyFrame(first, packed, out, packed, h, w, c);
    }
    const ptrdiff_t at = r.y * stride + static_cast<ptrdiff_t>(r.x) * c;
    RollRenderFrame(first + at, second + at, out + at, r.width, r.height, c, static_cast<int32_t>(stride), p.progress,
                    p.look);

    if (outCopy) CopyFrame(out, outCopy->strides, p.out, p.outStrides, h, w, c);
}
