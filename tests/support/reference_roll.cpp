/*
 * Computes a page-roll transition pixel by pixel into a caller's buffer. ReferenceApply turns
 * region, direction bits and colour into a byte offset, a kind and three bytes; ReferenceFrame
 * settles the exact end points and the reversed case, then hands the rest to ReferenceRollRender.
 * That one works on abstract lines across the roll, and PixelAt alone maps them to rows or
 * columns, so all four kinds share the same arithmetic.
 */
#include "reference_roll.h"

#include <math.h>
#include <string.h>

namespace {

const double kRowFactor = 0.09708441187218216;
const double kColumnFactor = 0.06525345715999128;
const double kQuarter = 1.570798;

// Address of pixel `along` on line `line` for the kind, as a byte offset.
ptrdiff_t PixelAt(int32_t kind, int32_t n, int32_t line, int32_t along, int32_t stride, int32_t px) {
    switch (kind) {
        case 1: return static_cast<ptrdiff_t>(along) * stride + px * line;
        case 2: return static_cast<ptrdiff_t>(along) * stride + px * (n - 1 - line);
        case 3: return static_cast<ptrdiff_t>(n - 1 - line) * stride + px * along;
        default: return static_cast<ptrdiff_t>(line) * stride + px * along;
    }
}

}  // namespace

void ReferenceRollRender(const uint8_t* base, const uint8_t* reveal, uint8_t* output, int32_t width,
                         int32_t height, int32_t px, float percent, int32_t kind, int32_t rowStride,
                         const uint8_t colour[3]) {
    if (kind < 1 || kind > 4 || (px != 3 && px != 4)) return;
    const bool columns = kind <= 2;
    const int32_t n = columns ? width : height;
    const int32_t along = columns ? height : width;
    if (n <= 0) return;

    const double N = n;
    const double R = N * (columns ? kColumnFactor : kRowFactor);
    const double f = static_cast<double>(percent) * 0.01;
    const double A = ((1.0 - R) - N) * f + (N - 1.0);
    const double lead = A - R;

    for (int32_t t = 0; t < n; ++t) {
        const double T = t;
        for (int32_t k = 0; k < along; ++k) {
            uint8_t* out = output + PixelAt(kind, n, t, k, rowStride, px);
            const uint8_t* from = nullptr;  // copied pixel, or darkened when `darken`
            bool darken = false;
            // A NaN percent fails every comparison, so it is caught here and gives plain base.
            if (T < lead || isnan(lead)) {
                from = base + PixelAt(kind, n, t, k, rowStride, px);
            } else if (A + R < T) {
                from = reveal + PixelAt(kind, n, t, k, rowStride, px);
            } else {
                const double X = (T - A) / R;
                const double a = acos(X);
                const double Z = (a + kQuarter) * R + A;
                if (Z > N - 1.0) {
                    if (A > T) {
                        from = base + PixelAt(kind, n, t, k, rowStride, px);
                    } else {
                        const int32_t P = static_cast<int32_t>((kQuarter - a) * R + A);
                        if (P < n) {
                            from = base + PixelAt(kind, n, P, k, rowStride, px);
                            darken = true;
                        } else {
                            from = reveal + PixelAt(kind, n, t, k, rowStride, px);
                        }
                    }
                } else {
                    // Shade is full at the axis and falls to 0 at both edges: colour 200 at X =
                    // -0.25 gives 150.
                    const double s = X < 0.0 ? 1.0 + X : 1.0 - X;
                    for (int i = 0; i < 3; ++i) {
                        const double v = colour[i] * s;
                        out[i] = v > 0.0 ? static_cast<uint8_t>(static_cast<int32_t>(v)) : 0;
                    }
                    if (px == 4) out[3] = 255;
                    continue;
                }
            }
            // Values up to 4 become 0 instead of wrapping round.
            for (int i = 0; i < 3; ++i) out[i] = darken ? (from[i] > 4 ? from[i] - 4 : 0) : from[i];
            if (px == 4) out[3] = from[3];
        }
    }
}

// Rounds up to a multiple of 4: width 5 gives 16, width 4 gives 12.
ptrdiff_t ReferenceRowStride(int32_t frameWidth) { return ((3 * static_cast<ptrdiff_t>(frameWidth) + 3) / 4) * 4; }

void ReferenceFrame(const uint8_t* first, const uint8_t* second, uint8_t* output, int32_t width, int32_t height,
                    int32_t pixelSize, int32_t rowStride, float progress, bool reverse, int32_t kind,
                    const uint8_t colour[3]) {
    // Copies pixel bytes only, so row padding in the output stays untouched.
    auto copy = [&](const uint8_t* from) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < pixelSize * width; ++x)
                output[y * rowStride + x] = from[y * rowStride + x];
    };
    uint32_t bits;
    memcpy(&bits, &progress, 4);
    // Both zeros and exactly 1 bypass `reverse`, so the end points are the same either way.
    if (bits == 0 || bits == 0x80000000u) return copy(first);
    if (bits == 0x3F800000u) return copy(second);

    // Volatile forces each result to be stored in single precision, without excess digits.
    volatile float percent = progress * 100.0f;
    const uint8_t* base = first;
    const uint8_t* reveal = second;
    if (reverse) {
        percent = 100.0f - percent;
        base = second;
        reveal = first;
    }
    // Kind 0 stops at this copy, which is the second image when reversed.
    copy(base);
    if (kind == 0) return;
    ReferenceRollRender(base, reveal, output, width, height, pixelSize, percent, kind, rowStride, colour);
}

void ReferenceApply(const ApplyFields& f, const uint8_t* sourceA, const uint8_t* sourceB, uint8_t* output) {
    const ptrdiff_t stride = ReferenceRowStride(f.frameWidth);
    const ptrdiff_t offset = f.regionY * stride + 3 * f.regionX;
    const uint8_t colour[3] = {static_cast<uint8_t>(f.rollColour >> 16), static_cast<uint8_t>(f.rollColour >> 8),
                               static_cast<uint8_t>(f.rollColour)};
    int32_t kind = 0;
    // The first matching bit wins, in the order 4, 8, 1, 2: direction 5 gives kind 1.
    if (f.direction & 4) kind = 1;
    else if (f.direction & 8) kind = 2;
    else if (f.direction & 1) kind = 3;
    else if (f.direction & 2) kind = 4;
    ReferenceFrame(sourceA + offset, sourceB + offset, output + offset, f.regionWidth, f.regionHeight, 3,
                   static_cast<int32_t>(stride), f.progress, (f.options & 1) != 0, kind, colour);
}
