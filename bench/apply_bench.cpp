// vxDLLApplyEffect against a memcpy of the same bytes, measured in the same
// run. Each case first checks the module's output against the reference
// renderer, then times, in every iteration, one memcpy of the region and one
// call of the module through its real entry. The "ratio" counter is the
// median call time over the median memcpy time.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "frames.h"
#include "module_loader.h"
#include "reference_roll.h"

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
    std::vector<double> copies, calls;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        memcpy(fx.out.pixels(), fx.a.pixels(), bytes);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        Module().apply(1, fx.record());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double copy = std::chrono::duration<double>(t1 - t0).count();
        const double call = std::chrono::duration<double>(t2 - t1).count();
        copies.push_back(copy);
        calls.push_back(call);
        state.SetIterationTime(call);
    }
    const double copy = Median(copies), call = Median(calls);
    state.counters["memcpy_us"] = copy * 1e6;
    state.counters["call_us"] = call * 1e6;
    state.counters["ratio"] = call / copy;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

const char* KindName(uint32_t direction) {
    switch (direction) {
        case 4: return "kind1";
        case 8: return "kind2";
        case 1: return "kind3";
        default: return "kind4";
    }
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
        for (uint32_t direction : {4u, 8u, 1u, 2u}) {
            for (int percent : {10, 50, 90}) {
                for (bool reverse : {false, true}) {
                    const std::string name = std::string(KindName(direction)) + "/" + size + "/p" +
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
