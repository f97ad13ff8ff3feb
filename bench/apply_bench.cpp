// vxDLLApplyEffect against a memcpy of the same bytes and against the split
// copy (bench_case.h), measured in the same run, with Google Benchmark. Each
// case first checks the module's output against the reference renderer,
// then times, in every iteration, one memcpy of the region, one split copy
// of it and one call of the module through its real entry. The "ratio"
// counter is the median call time over the median memcpy time;
// "split_over_memcpy" is what taking the rows from two images costs by
// itself; "split_ratio", the call over the split copy, is what the band's own
// work adds to that.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <vector>

#include "bench_case.h"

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

void BenchApply(benchmark::State& state, BenchCase c) {
    BenchRig rig(c, Module());
    if (const char* wrong = rig.Check()) {
        state.SkipWithError(wrong);
        return;
    }
    std::vector<double> copies, splits, calls;
    for (auto _ : state) {
        const BenchRound r = rig.Round();
        copies.push_back(r.memcpy);
        splits.push_back(r.split);
        calls.push_back(r.call);
        state.SetIterationTime(r.call);
    }
    const double copy = Median(copies), splitCopy = Median(splits), call = Median(calls);
    state.counters["memcpy_us"] = copy * 1e6;
    state.counters["call_us"] = call * 1e6;
    state.counters["ratio"] = call / copy;
    if (rig.rolls()) {
        state.counters["split_us"] = splitCopy * 1e6;
        state.counters["split_ratio"] = call / splitCopy;
        state.counters["split_over_memcpy"] = splitCopy / copy;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rig.frameBytes()));
}

}  // namespace

int main(int argc, char** argv) {
    for (const BenchCase& c : BenchCases())
        benchmark::RegisterBenchmark(c.name.c_str(), BenchApply, c)->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
