/*
 * Lists the benchmark's cases and, for one case, sets up the frames, checks them and times them.
 * The constructor fills the call's record and uses the renderer's own geometry to find where the
 * frame splits between the two images; CopySplit copies by that split, Check tests the module's
 * output and the split against the reference, and Round times a memcpy, the split copy and the
 * call in turn. All three write the same output frame, so each overwrites what the one before
 * left.
 */
#include "bench_case.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "render/roll_geometry.h"
#include "render/row_ops.h"

namespace {

// Keeps the compiler from moving memory accesses across the clock reads.
inline void Clobber() { asm volatile("" : : : "memory"); }

}  // namespace

std::vector<BenchCase> BenchCases() {
    std::vector<BenchCase> cases;
    struct Size {
        int32_t w, h;
    };
    for (const Size& s : {Size{720, 576}, Size{1920, 1080}, Size{3840, 2160}}) {
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        // An endpoint copies one image whole, so the first direction stands for them all.
        for (float progress : {0.0f, 1.0f})
            cases.push_back({"endpoint/" + size + "/progress" + (progress == 0.0f ? "0" : "1"), s.w, s.h,
                             kRollDirections[0].bit, progress, false});
        for (const RollDirection& d : kRollDirections) {
            for (int percent : {10, 50, 90}) {
                for (bool reverse : {false, true}) {
                    cases.push_back({"kind" + std::to_string(d.kind) + "/" + size + "/p" + std::to_string(percent) +
                                         (reverse ? "/reverse" : ""),
                                     s.w, s.h, d.bit, static_cast<float>(percent) / 100.0f, reverse});
                }
            }
        }
    }
    return cases;
}

// The module is kept by reference and must outlive the rig.
BenchRig::BenchRig(const BenchCase& c, const LoadedModule& module)
    : case_(c), module_(module), fx_(c.width, c.height, 1) {
    ApplyFields f{};
    f.frameWidth = c.width;
    f.regionWidth = c.width;
    f.regionHeight = c.height;
    f.direction = c.direction;
    f.options = c.reverse ? 1u : 0u;
    f.rollColour = 0x0040A0FFu;
    f.progress = c.progress;
    fx_.SetFields(f);
    // Counted by stride, so the one memcpy also covers any padding between rows, which the split
    // copy leaves out.
    bytes_ = static_cast<size_t>(fx_.out.stride) * static_cast<size_t>(c.height);
    // At an endpoint the split fields below are still filled in, but Check and Round skip
    // CopySplit.
    rolls_ = RollEndpointOf(c.progress) == kRollBetween;

    // Bench cases always name a direction of the table.
    const RollDirection& d = *RollDirectionOfBits(c.direction);
    const RollImages images = RollImagesOf(fx_.a.pixels(), fx_.b.pixels(), c.reverse);
    columns_ = d.axis == kRollLinesAreColumns;
    // Lines along the roll's axis: 1920x1080 gives 1920 for a column roll and 1080 for a row roll.
    const int32_t n = columns_ ? c.width : c.height;
    const RollGeometry g =
        RollGeometryFor(n, columns_ ? kColumnRadiusFactor : kRowRadiusFactor, RollPercentOf(c.progress, c.reverse));
    const RollZones z = RollZonesOf(g);
    // From the last line the lead zone is first in memory, from the first
    // line last.
    if (d.start == kRollStartsAtLast) {
        lines_ = z.trailBegin;
        before_ = images.base;
        after_ = images.reveal;
        bandFirst_ = z.leadEnd;
        bandEnd_ = z.trailBegin;
    } else {
        lines_ = n - z.trailBegin;
        before_ = images.reveal;
        after_ = images.base;
        bandFirst_ = n - z.trailBegin;
        bandEnd_ = n - z.leadEnd;
    }
}

void BenchRig::CopySplit() {
    uint8_t* out = fx_.out.pixels();
    const ptrdiff_t stride = fx_.out.stride;
    const size_t rowBytes = 3 * static_cast<size_t>(case_.width);
    if (!columns_) {
        const ptrdiff_t at = lines_ * stride;
        RowsCopy(out, before_, rowBytes, stride, lines_);
        RowsCopy(out + at, after_ + at, rowBytes, stride, case_.height - lines_);
        return;
    }
    const size_t split = 3 * static_cast<size_t>(lines_);
    for (int32_t y = 0; y < case_.height; ++y) {
        const ptrdiff_t at = y * stride;
        // The last row has no next row to fetch, so its distance is 0.
        const ptrdiff_t ahead = y + 1 < case_.height ? stride : 0;
        CopyAligned<kFetchBoth>(out + at, before_ + at, split, ahead);
        CopyAligned<kFetchBoth>(out + at + split, after_ + at + split, rowBytes - split, ahead);
    }
}

const char* BenchRig::Check() {
    const std::vector<uint8_t> expected = fx_.Expected();
    // The whole storage is compared, guard bytes included, so a stray write just outside the
    // pixels fails too.
    module_.apply(1, fx_.record());
    if (fx_.out.storage != expected) return "the module's output differs from the reference renderer";
    if (!rolls_) return nullptr;
    // This overwrites the module's output, so it has to follow the comparison above.
    CopySplit();
    const ptrdiff_t stride = fx_.out.stride;
    const size_t rowBytes = 3 * static_cast<size_t>(case_.width);
    for (int32_t y = 0; y < case_.height; ++y) {
        const uint8_t* got = fx_.out.pixels() + y * stride;
        const uint8_t* want = expected.data() + kGuardBytes + y * stride;
        if (!columns_) {
            if ((y < bandFirst_ || y >= bandEnd_) && memcmp(got, want, rowBytes) != 0)
                return "the split copy takes a zone from the wrong image";
            continue;
        }
        // Columns inside the band are skipped: there the split copy holds plain image pixels, not
        // the drawn roll.
        const size_t first = 3 * static_cast<size_t>(bandFirst_), end = 3 * static_cast<size_t>(bandEnd_);
        if (memcmp(got, want, first) != 0 || memcmp(got + end, want + end, rowBytes - end) != 0)
            return "the split copy takes a zone from the wrong image";
    }
    return nullptr;
}

BenchRound BenchRig::Round() {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    memcpy(fx_.out.pixels(), fx_.a.pixels(), bytes_);
    Clobber();
    const auto t1 = Clock::now();
    // At an endpoint this interval times nothing, so callers test rolls() before using it.
    if (rolls_) CopySplit();
    Clobber();
    const auto t2 = Clock::now();
    module_.apply(1, fx_.record());
    Clobber();
    const auto t3 = Clock::now();
    return BenchRound{std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                      std::chrono::duration<double>(t3 - t2).count()};
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper middle
// value: {1, 2, 3, 4} gives 3; an empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
