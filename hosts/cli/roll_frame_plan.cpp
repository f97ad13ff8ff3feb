#include "roll_frame_plan.h"

#include <stdint.h>

#include <algorithm>
#include <tuple>

#include "render/roll_directions.h"
#include "render/roll_frame.h"
#include "render/roll_geometry.h"

namespace {

// Where a line or pixel comes from.
constexpr uint8_t kFromA = 0, kFromB = 1, kPainted = 2;

// What the module does with each line of the region along the roll's axis
// (columns or rows, in memory order from the region's first): which picture
// the line copies, or that it is painted; for darkened lines, the region
// line of the base picture it reads.
struct RegionLines {
    bool columns = false;
    std::vector<uint8_t> use;
    std::vector<int32_t> source;
};

RegionLines PlanRegionLines(const Region& region, const ModuleLook& look, float progress) {
    RegionLines r;
    const RollEndpoint endpoint = RollEndpointOf(progress);
    const RollDirection* d = endpoint == kRollBetween ? RollDirectionOfBits(look.direction) : nullptr;
    r.columns = d != nullptr && d->axis == kRollLinesAreColumns;
    const int32_t n = r.columns ? region.width : region.height;
    r.source.assign(static_cast<size_t>(n), -1);
    // The endpoints show A or B whatever the direction and reverse say.
    if (endpoint != kRollBetween) {
        r.use.assign(static_cast<size_t>(n), endpoint == kRollAtFirst ? kFromA : kFromB);
        return r;
    }
    const uint8_t base = look.reverse ? kFromB : kFromA, reveal = look.reverse ? kFromA : kFromB;
    r.use.assign(static_cast<size_t>(n), base);
    if (d == nullptr || n <= 0) return r;
    const RollGeometry g = RollGeometryFor(n, r.columns ? kColumnRadiusFactor : kRowRadiusFactor,
                                           RollPercentOf(progress, look.reverse));
    const RollZones z = RollZonesOf(g);
    const auto at = [&](int32_t t) { return static_cast<size_t>(RollLineIndex(d->start, n, t)); };
    for (int32_t t = z.trailBegin; t < n; ++t) r.use[at(t)] = reveal;
    for (int32_t t = z.leadEnd; t < z.trailBegin; ++t) {
        // Only the op and the source line matter here, not the fill colour.
        const RollLinePlan plan = RollPlanBandLine(g, t, RollColour{{0, 0, 0}});
        const size_t m = at(t);
        switch (plan.op) {
            case kLineCopyBase: r.use[m] = base; break;
            case kLineCopyReveal: r.use[m] = reveal; break;
            case kLineDarkenBase:
                r.use[m] = kPainted;
                r.source[m] = static_cast<int32_t>(at(plan.source));
                break;
            case kLineFill: r.use[m] = kPainted; break;
        }
    }
    return r;
}

struct Run {
    int begin, end;
    uint8_t use;
};

// Lines [0, extent) in groups of `align` (the last one maybe short), each
// group's use the one all its lines share or kPainted, in runs of equal use.
template <typename UseOf>
std::vector<Run> GroupRuns(int extent, int align, const UseOf& useOf) {
    std::vector<Run> runs;
    for (int begin = 0; begin < extent; begin += align) {
        const int end = std::min(extent, begin + align);
        uint8_t use = useOf(begin);
        for (int i = begin + 1; i < end && use != kPainted; ++i)
            if (useOf(i) != use) use = kPainted;
        if (!runs.empty() && runs.back().use == use)
            runs.back().end = end;
        else
            runs.push_back(Run{begin, end, use});
    }
    return runs;
}

}  // namespace

RollFramePlan PlanRollFrame(int width, int height, int chromaShiftW, int chromaShiftH, const Region& region,
                            const ModuleLook& look, float progress) {
    const RegionLines lines = PlanRegionLines(region, look, progress);
    const bool columns = lines.columns;
    const int axisExtent = columns ? width : height, perpExtent = columns ? height : width;
    const int axisAlign = 1 << (columns ? chromaShiftW : chromaShiftH);
    const int perpAlign = 1 << (columns ? chromaShiftH : chromaShiftW);
    const int axisStart = columns ? region.x : region.y;
    const int perpStart = columns ? region.y : region.x;
    const int perpEnd = perpStart + (columns ? region.height : region.width);
    const int n = static_cast<int>(lines.use.size());
    auto regionLine = [&](int i) { return i - axisStart >= 0 && i - axisStart < n ? i - axisStart : -1; };

    // Along the axis: the lines' uses, outside the region A. Across it:
    // kFromA outside the region, kFromB inside, kPainted for a group that
    // straddles its edge.
    const std::vector<Run> axisRuns = GroupRuns(axisExtent, axisAlign, [&](int i) {
        const int m = regionLine(i);
        return m >= 0 ? lines.use[static_cast<size_t>(m)] : kFromA;
    });
    const std::vector<Run> perpRuns = GroupRuns(perpExtent, perpAlign, [&](int p) {
        return p >= perpStart && p < perpEnd ? kFromB : kFromA;
    });

    RollFramePlan plan;
    auto rect = [&](int a0, int a1, int p0, int p1) {
        return columns ? PixelRect{a0, p0, a1 - a0, p1 - p0} : PixelRect{p0, a0, p1 - p0, a1 - a0};
    };
    for (const Run& across : perpRuns) {
        // A block outside the region shows A; one across its edge shows A
        // only where its lines show A too.
        std::vector<Run> runs;
        for (const Run& along : axisRuns) {
            const uint8_t use = across.use == kFromA   ? kFromA
                                : across.use == kFromB ? along.use
                                : along.use == kFromA  ? kFromA
                                                       : kPainted;
            if (!runs.empty() && runs.back().use == use)
                runs.back().end = along.end;
            else
                runs.push_back(Run{along.begin, along.end, use});
        }
        for (const Run& r : runs) {
            const PixelRect pixels = rect(r.begin, r.end, across.begin, across.end);
            if (r.use == kFromA) plan.copyA.push_back(pixels);
            if (r.use == kFromB) plan.copyB.push_back(pixels);
            if (r.use != kPainted) continue;
            plan.paint.push_back(pixels);
            // Its pixels one by one: A outside the region, else their
            // line's use.
            const int in0 = std::max(across.begin, perpStart), in1 = std::min(across.end, perpEnd);
            for (const auto& [p0, p1, outside] : {std::make_tuple(across.begin, std::min(across.end, perpStart), true),
                                                 std::make_tuple(in0, in1, false),
                                                 std::make_tuple(std::max(across.begin, perpEnd), across.end, true)}) {
                if (p1 <= p0) continue;
                if (outside) {
                    plan.lumaA.push_back(rect(r.begin, r.end, p0, p1));
                    continue;
                }
                for (int i = r.begin; i < r.end;) {
                    const int m = regionLine(i);
                    const uint8_t use = m >= 0 ? lines.use[static_cast<size_t>(m)] : kFromA;
                    int end = i + 1;
                    while (end < r.end) {
                        const int e = regionLine(end);
                        if ((e >= 0 ? lines.use[static_cast<size_t>(e)] : kFromA) != use) break;
                        ++end;
                    }
                    if (use == kFromA) plan.lumaA.push_back(rect(i, end, p0, p1));
                    if (use == kFromB) plan.lumaB.push_back(rect(i, end, p0, p1));
                    i = end;
                }
            }
            // The painted lines read themselves (copies, and A outside the
            // region) and the base lines darkened ones take.
            int lo = r.begin, hi = r.end;
            for (int i = r.begin; i < r.end; ++i) {
                const int m = regionLine(i);
                if (m < 0 || lines.source[static_cast<size_t>(m)] < 0) continue;
                const int s = axisStart + lines.source[static_cast<size_t>(m)];
                lo = std::min(lo, s), hi = std::max(hi, s + 1);
            }
            lo = lo / axisAlign * axisAlign;
            hi = std::min(axisExtent, (hi + axisAlign - 1) / axisAlign * axisAlign);
            plan.reads.push_back(rect(lo, hi, across.begin, across.end));
        }
    }
    return plan;
}
