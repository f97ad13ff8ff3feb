// The floor under the horizontal roll's memory traffic, for the native build
// and the WebAssembly one: a frame of RGBA rows copied from one picture (one
// stream through memory), and copied from two pictures, each row the first's
// left part and the second's right part, as a horizontal roll's zones read
// them (two short streams a row). The split falls at each tenth of the width
// in turn, as the zones do at progress 0.1 to 0.9. The copies are the
// renderer's own (render/row_ops.h): the plain copy, and the copy of a
// horizontal roll's runs, which natively fetches the next row ahead and in
// WebAssembly (no prefetch) is the engine's memory.copy. For each size, the median over rounds of
// the nine splits; one JSON object per case; bench/web/run prints them.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "render/row_ops.h"

namespace {

enum Copy { kOnePicture, kTwoPictures, kTwoPicturesFetching };

// Not inlined into main: a WebAssembly engine moves a function to its
// optimising compiler between calls, never within one, so a loop inside the
// one call of main would be timed in the engine's first, plain code.
__attribute__((noinline)) void CopyFrame(Copy copy, uint8_t* out, const uint8_t* first, const uint8_t* second, size_t rowBytes, int32_t rows,
               size_t split) {
    for (int32_t y = 0; y < rows; ++y) {
        const size_t at = rowBytes * static_cast<size_t>(y);
        const ptrdiff_t ahead = y + 1 < rows ? static_cast<ptrdiff_t>(rowBytes) : 0;
        switch (copy) {
            case kOnePicture:
                RowCopy(out + at, first + at, rowBytes);
                break;
            case kTwoPictures:
                RowCopy(out + at, first + at, split);
                RowCopy(out + at + split, second + at + split, rowBytes - split);
                break;
            case kTwoPicturesFetching:
                CopyAligned<kFetchBoth>(out + at, first + at, split, ahead);
                CopyAligned<kFetchBoth>(out + at + split, second + at + split, rowBytes - split, ahead);
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double minSeconds = argc > 1 ? atof(argv[1]) : 0.5;
    const int sizes[][2] = {{1280, 720}, {1920, 1080}};
    const char* names[] = {"one picture", "two pictures", "two pictures, fetching ahead"};
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1];
        const size_t rowBytes = 4 * static_cast<size_t>(w);
        std::vector<uint8_t> first(rowBytes * h), second(first.size()), out(first.size());
        for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 7), second[i] = static_cast<uint8_t>(i * 13);
        for (Copy copy : {kOnePicture, kTwoPictures, kTwoPicturesFetching}) {
            std::vector<double> rounds;
            const auto start = std::chrono::steady_clock::now();
            do {
                const auto t0 = std::chrono::steady_clock::now();
                for (int k = 1; k <= 9; ++k)
                    CopyFrame(copy, out.data(), first.data(), second.data(), rowBytes, h, 4 * static_cast<size_t>(w * k / 10));
                rounds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 9);
            } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < minSeconds);
            std::nth_element(rounds.begin(), rounds.begin() + rounds.size() / 2, rounds.end());
            printf("{\"width\": %d, \"height\": %d, \"copy\": \"%s\", \"ms\": %.4f}\n", w, h, names[copy],
                   rounds[rounds.size() / 2]);
        }
    }
    return 0;
}
