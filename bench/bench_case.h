// One case of the speed measurement, shared by both timing programs: a frame
// size, a direction and a progress; its frames and record; and one timed
// round of the three things compared in the same run: a memcpy of the
// frame's bytes, the split copy of the same frame, and one call of the
// module through its real entry.
//
// The split copy takes the frame from the two images the way a roll does:
// the lines up to the trail zone (lead zone and band) from the image that
// rolls away, the trail zone from the other, with the module's own copy
// (row by row for the horizontal kinds, each run fetching the next row's).
// It is the floor a roll is measured against: what taking the rows from two
// images costs by itself.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "frames.h"
#include "module_loader.h"

struct BenchCase {
    std::string name;  // "kind1/720x576/p10/reverse", "endpoint/720x576/progress0"
    int32_t width, height;
    uint32_t direction;
    float progress;
    bool reverse;
};

// Every kind at 720x576, 1920x1080 and 3840x2160, at percents 10, 50 and 90
// with and without reverse, and the two endpoint copies.
std::vector<BenchCase> BenchCases();

// Seconds of one round.
struct BenchRound {
    double memcpy, split, call;
};

class BenchRig {
public:
    BenchRig(const BenchCase& c, const LoadedModule& module);

    // Checks the call's output against the reference renderer, and the split
    // copy's on every line outside the band; null, or what is wrong.
    const char* Check();

    // Whether there is a split copy: the endpoints copy one image whole.
    bool rolls() const { return rolls_; }
    size_t frameBytes() const { return bytes_; }

    BenchRound Round();

private:
    void CopySplit();

    BenchCase case_;
    const LoadedModule& module_;
    ApplyFixture fx_;
    size_t bytes_;
    bool rolls_;
    // Where the frame splits between the two images: its first `lines_`
    // lines in memory order (columns for the horizontal kinds, rows for the
    // vertical ones) come from `before_`, the rest from `after_`. Lines
    // [bandFirst_, bandEnd_) are the band's.
    bool columns_;
    int32_t lines_;
    const uint8_t* before_;
    const uint8_t* after_;
    int32_t bandFirst_, bandEnd_;
};

// The median of `v`.
double Median(std::vector<double> v);
