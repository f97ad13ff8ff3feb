// The reference renderer's frame of RGBA pictures, for the web package's
// tests: reads two raw RGBA files, writes the frame as a third.
//   roll_reference_rgba FIRST SECOND OUTPUT WIDTH HEIGHT PROGRESS DIRECTION REVERSE RRGGBB [X Y W H]
// PROGRESS is read in single precision; DIRECTION is a name from the
// directions table; REVERSE is 0 or 1. Outside the region X, Y, W, H (the
// whole picture without one) the output is the first picture.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reference_roll.h"
#include "render/roll_directions.h"

namespace {

bool ReadAll(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 10 && argc != 14) {
        fprintf(stderr, "usage: %s FIRST SECOND OUTPUT WIDTH HEIGHT PROGRESS DIRECTION REVERSE RRGGBB [X Y W H]\n", argv[0]);
        return 2;
    }
    const int32_t width = atoi(argv[4]), height = atoi(argv[5]);
    const float progress = strtof(argv[6], nullptr);
    const RollDirection* direction = RollDirectionNamed(argv[7]);
    const bool reverse = atoi(argv[8]) != 0;
    const unsigned long rgb = strtoul(argv[9], nullptr, 16);
    int32_t x = 0, y = 0, w = width, h = height;
    if (argc == 14) x = atoi(argv[10]), y = atoi(argv[11]), w = atoi(argv[12]), h = atoi(argv[13]);
    std::vector<uint8_t> first, second;
    const size_t bytes = 4 * static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!direction || width < 1 || height < 1 || !ReadAll(argv[1], first) || !ReadAll(argv[2], second) ||
        first.size() != bytes || second.size() != bytes || x < 0 || y < 0 || w < 1 || h < 1 || x + w > width ||
        y + h > height) {
        fprintf(stderr, "%s: bad arguments or pictures\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> out = first;
    const uint8_t colour[3] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb)};
    const size_t at = 4 * (static_cast<size_t>(y) * width + x);
    ReferenceFrame(first.data() + at, second.data() + at, out.data() + at, w, h, 4, 4 * width, progress, reverse,
                   direction->kind, colour);
    std::ofstream o(argv[3], std::ios::binary);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return o ? 0 : 1;
}
