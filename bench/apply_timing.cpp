// The same measurement as roll_bench without Google Benchmark, so that it
// builds for Windows too and times Roll.VFX under Wine: for every case, the
// module's output checked against the reference, then rounds of one memcpy,
// one split copy and one call (bench_case.h) until `--min_time` seconds of
// calls, and each figure's median. It prints one line per case, or with
// --benchmark_format=json the fields bench/ratios.py reads from roll_bench;
// --benchmark_filter=REGEX picks cases by name.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "bench_case.h"

int main(int argc, char** argv) {
    bool json = false;
    std::regex filter(".*");
    double minTime = 0.5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--benchmark_format=json") {
            json = true;
        } else if (arg.rfind("--benchmark_filter=", 0) == 0) {
            filter = std::regex(arg.substr(strlen("--benchmark_filter=")));
        } else if (arg.rfind("--min_time=", 0) == 0) {
            minTime = atof(arg.c_str() + strlen("--min_time="));
        } else {
            fprintf(stderr, "roll_timing: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    LoadedModule module;
    if (!LoadRollModule(BuiltModulePath(), &module)) {
        fprintf(stderr, "roll_timing: cannot load %s\n", BuiltModulePath().c_str());
        return 2;
    }

    if (json) printf("{\"benchmarks\": [");
    bool first = true;
    for (const BenchCase& c : BenchCases()) {
        if (!std::regex_search(c.name, filter)) continue;
        BenchRig rig(c, module);
        if (json) printf("%s\n  {\"name\": \"%s\"", first ? "" : ",", c.name.c_str());
        first = false;
        if (const char* wrong = rig.Check()) {
            if (json) printf(", \"error_message\": \"%s\"}", wrong);
            else printf("%s: %s\n", c.name.c_str(), wrong);
            continue;
        }
        std::vector<double> copies, splits, calls;
        double spent = 0.0;
        while (spent < minTime || calls.size() < 10) {
            const BenchRound r = rig.Round();
            copies.push_back(r.memcpy);
            splits.push_back(r.split);
            calls.push_back(r.call);
            spent += r.call;
        }
        const double copy = Median(copies), split = Median(splits), call = Median(calls);
        if (json) {
            printf(", \"memcpy_us\": %.3f, \"call_us\": %.3f, \"ratio\": %.5f", copy * 1e6, call * 1e6, call / copy);
            if (rig.rolls())
                printf(", \"split_us\": %.3f, \"split_over_memcpy\": %.5f, \"split_ratio\": %.5f", split * 1e6,
                       split / copy, call / split);
            printf("}");
        } else {
            printf("%-38s memcpy %9.1f us   call %9.1f us   ratio %.3f", c.name.c_str(), copy * 1e6, call * 1e6,
                   call / copy);
            if (rig.rolls())
                printf("   split %9.1f us (%.3f of memcpy)   call/split %.3f", split * 1e6, split / copy, call / split);
            printf("\n");
        }
        fflush(stdout);
    }
    if (json) printf("\n]}\n");
    return 0;
}
