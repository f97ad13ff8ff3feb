#!/usr/bin/env python3
"""Runs roll_bench and prints one line per case: memcpy time, call time and
their ratio. Extra arguments go to the benchmark; with
--benchmark_repetitions=N the line shows the median over the repetitions."""
import json
import subprocess
import sys

bench = sys.argv[1] if len(sys.argv) > 1 else "build/roll_bench"
args = sys.argv[2:]
repeated = any(a.startswith("--benchmark_repetitions") for a in args)
if repeated:
    args.append("--benchmark_report_aggregates_only=true")
out = subprocess.run([bench, "--benchmark_format=json", *args], check=True, capture_output=True, text=True).stdout
for b in json.loads(out)["benchmarks"]:
    if repeated and b.get("aggregate_name") != "median":
        continue
    name = b["name"].replace("/manual_time", "").replace("_median", "")
    if "ratio" not in b:
        print(f"{name}: {b.get('error_message', 'no ratio')}")
        continue
    print(f"{name:38s} memcpy {b['memcpy_us']:9.1f} us   call {b['call_us']:9.1f} us   ratio {b['ratio']:.3f}")
