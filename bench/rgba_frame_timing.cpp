// The native renderer's time for one RGBA frame (4-byte pixels, packed rows),
// the web package's pixels: for each direction at 1280x720 and 1920x1080,
// the median over rounds of nine frames at progress 0.1 to 0.9. Prints one
// JSON object per case; bench/web/run sets it beside the WebAssembly's.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "render/roll_directions.h"
#include "render/roll_frame.h"

int main(int argc, char** argv) {
    const double minSeconds = argc > 1 ? atof(argv[1]) : 0.5;
    const int sizes[][2] = {{1280, 720}, {1920, 1080}};
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1];
        std::vector<uint8_t> first(4 * static_cast<size_t>(w) * h), second(first.size()), out(first.size());
        for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 7), second[i] = static_cast<uint8_t>(i * 13);
        for (const RollDirection& d : kRollDirections) {
            const RollLook look = {d.kind, false, RollColour{{255, 215, 0}}};
            std::vector<double> rounds;
            const auto start = std::chrono::steady_clock::now();
            do {
                const auto t0 = std::chrono::steady_clock::now();
                for (int k = 1; k <= 9; ++k)
                    RollRenderFrame(first.data(), second.data(), out.data(), w, h, 4, 4 * w, k / 10.0f, look);
                rounds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 9);
            } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < minSeconds);
            std::nth_element(rounds.begin(), rounds.begin() + rounds.size() / 2, rounds.end());
            printf("{\"width\": %d, \"height\": %d, \"direction\": \"%s\", \"ms\": %.4f}\n", w, h, d.name,
                   rounds[rounds.size() / 2]);
        }
    }
    return 0;
}
