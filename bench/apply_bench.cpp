// vxDLLApplyEffect against a memcpy of the same bytes, measured in the same
// run. Each case first checks the module's output against the reference
// renderer, then times, in every iteration, one memcpy of the region, one
// split copy of it and one call of the module through its real entry. The
// "ratio" counter is the median call time over the median memcpy time.
//
// The split copy takes the frame from the two images the way a roll does:
// the lines up to the trail zone (lead zone and band) from the image that
// rolls away, the trail zone from the other, with the module's own copy
// (row by row for the horizontal kinds, each run fetching the next row's).
// "split_over_memcpy" is what taking the rows from two images costs by
// itself; "split_ratio", the call over the split copy, is what the band's
// own work adds to that.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "frames.h"
#include "module_loader.h"
#include "reference_roll.h"
#include "render/roll_geometry.h"
#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "render/row_ops.h"

namespace {

const LoadedModule& Module() {
    static LoadedModule module;
    static const bool loaded = LoadRollModule(BuiltModulePath(), &module);
    if (!loaded) {
        fprintf(stderr, "roll_bench: cannot load %s\n", BuiltModulePath().c_str());
        exit(2);
    }
    return module;
}

struct Case {
    int32_t width, height;
    uint32_t direction;
    float progress;
    bool reverse;
};

// Where a frame splits between the two images: its first `lines` lines in
// memory order (columns for the horizontal kinds, rows for the vertical ones)
// come from `before`, the rest from `after`. Lines [bandFirst, bandEnd) are
// the band's; every other line gets the bytes the call gives it.
struct SplitCopy {
    bool columns;
    int32_t lines;
    const uint8_t* before;
    const uint8_t* after;
    int32_t bandFirst, bandEnd;
};

SplitCopy SplitFor(const Case& c, const ApplyFixture& fx) {
    const int32_t kind = RollKindOfBits(c.direction);
    const uint8_t* base = c.reverse ? fx.b.pixels() : fx.a.pixels();
    const uint8_t* reveal = c.reverse ? fx.a.pixels() : fx.b.pixels();
    const bool columns = kind <= 2;
    const int32_t n = columns ? c.width : c.height;
    const RollGeometry g =
        RollGeometryFor(n, columns ? kColumnRadiusFactor : kRowRadiusFactor, RollPercentOf(c.progress, c.reverse));
    const RollZones z = RollZonesOf(g);
    // Kinds 1 and 4 have their lead zone first in memory, kinds 2 and 3 last.
    if (kind == 1 || kind == 4) return SplitCopy{columns, z.trailBegin, base, reveal, z.leadEnd, z.trailBegin};
    return SplitCopy{columns, n - z.trailBegin, reveal, base, n - z.trailBegin, n - z.leadEnd};
}

void CopySplit(const SplitCopy& s, uint8_t* out, const Case& c, ptrdiff_t stride) {
    const size_t rowBytes = 3 * static_cast<size_t>(c.width);
    if (!s.columns) {
        const ptrdiff_t at = s.lines * stride;
        RowsCopy(out, s.before, rowBytes, stride, s.lines);
        RowsCopy(out + at, s.after + at, rowBytes, stride, c.height - s.lines);
        return;
    }
    const size_t split = 3 * static_cast<size_t>(s.lines);
    for (int32_t y = 0; y < c.height; ++y) {
        const ptrdiff_t at = y * stride;
        const ptrdiff_t ahead = y + 1 < c.height ? stride : 0;
        CopyAligned<kFetchBoth>(out + at, s.before + at, split, ahead);
        CopyAligned<kFetchBoth>(out + at + split, s.after + at + split, rowBytes - split, ahead);
    }
}

// Whether the output holds the expected bytes on every line outside the band.
bool MatchesOutsideBand(const SplitCopy& s, const Case& c, const uint8_t* out, const uint8_t* expected,
                        ptrdiff_t stride) {
    const size_t rowBytes = 3 * static_cast<size_t>(c.width);
    for (int32_t y = 0; y < c.height; ++y) {
        const uint8_t* got = out + y * stride;
        const uint8_t* want = expected + y * stride;
        if (!s.columns) {
            if ((y < s.bandFirst || y >= s.bandEnd) && memcmp(got, want, rowBytes) != 0) return false;
            continue;
        }
        const size_t first = 3 * static_cast<size_t>(s.bandFirst), end = 3 * static_cast<size_t>(s.bandEnd);
        if (memcmp(got, want, first) != 0 || memcmp(got + end, want + end, rowBytes - end) != 0) return false;
    }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BenchApply(benchmark::State& state, Case c) {
    ApplyFixture fx(c.width, c.height, 1);
    ApplyFields f{};
    f.frameWidth = c.width;
    f.regionWidth = c.width;
    f.regionHeight = c.height;
    f.direction = c.direction;
    f.options = c.reverse ? 1u : 0u;
    f.rollColour = 0x0040A0FFu;
    f.progress = c.progress;
    fx.SetFields(f);

    const std::vector<uint8_t> expected = fx.Expected();
    Module().apply(1, fx.record());
    if (fx.out.storage != expected) {
        state.SkipWithError("the module's output differs from the reference renderer");
        return;
    }

    const size_t bytes = static_cast<size_t>(fx.out.stride) * static_cast<size_t>(c.height);
    // The endpoints copy one image whole: there is nothing to split.
    const bool rolls = RollEndpointOf(c.progress) == kRollBetween;
    const SplitCopy split = SplitFor(c, fx);
    if (rolls) {
        CopySplit(split, fx.out.pixels(), c, fx.out.stride);
        if (!MatchesOutsideBand(split, c, fx.out.pixels(), expected.data() + kGuardBytes, fx.out.stride)) {
            state.SkipWithError("the split copy takes a zone from the wrong image");
            return;
        }
    }
    std::vector<double> copies, splits, calls;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        memcpy(fx.out.pixels(), fx.a.pixels(), bytes);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        if (rolls) CopySplit(split, fx.out.pixels(), c, fx.out.stride);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        Module().apply(1, fx.record());
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        const double call = std::chrono::duration<double>(t3 - t2).count();
        copies.push_back(std::chrono::duration<double>(t1 - t0).count());
        splits.push_back(std::chrono::duration<double>(t2 - t1).count());
        calls.push_back(call);
        state.SetIterationTime(call);
    }
    const double copy = Median(copies), splitCopy = Median(splits), call = Median(calls);
    state.counters["memcpy_us"] = copy * 1e6;
    state.counters["call_us"] = call * 1e6;
    state.counters["ratio"] = call / copy;
    if (rolls) {
        state.counters["split_us"] = splitCopy * 1e6;
        state.counters["split_ratio"] = call / splitCopy;
        state.counters["split_over_memcpy"] = splitCopy / copy;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

int main(int argc, char** argv) {
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{720, 576}, {1920, 1080}, {3840, 2160}};
    for (const Size& s : sizes) {
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        for (float progress : {0.0f, 1.0f}) {
            const std::string name = "endpoint/" + size + "/progress" + (progress == 0.0f ? "0" : "1");
            benchmark::RegisterBenchmark(name.c_str(), BenchApply, Case{s.w, s.h, 4, progress, false})->UseManualTime();
        }
        for (const RollDirection& d : kRollDirections) {
            const uint32_t direction = d.bit;
            for (int percent : {10, 50, 90}) {
                for (bool reverse : {false, true}) {
                    const std::string name = "kind" + std::to_string(RollKindOfBits(direction)) + "/" + size + "/p" +
                                             std::to_string(percent) + (reverse ? "/reverse" : "");
                    benchmark::RegisterBenchmark(name.c_str(), BenchApply,
                                                 Case{s.w, s.h, direction, static_cast<float>(percent) / 100.0f, reverse})
                        ->UseManualTime();
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
