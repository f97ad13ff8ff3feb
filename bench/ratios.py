#!/usr/bin/env python3
"""Runs roll_bench and prints one line per case: memcpy time, call time and
their ratio. Extra arguments go to the benchmark; with
--benchmark_repetitions=N the line shows the median over the repetitions.
With --markdown (before the benchmark's arguments) it prints the README's
table instead: one row per kind and size, one column per percent."""
import json
import re
import subprocess
import sys

args = sys.argv[1:]
markdown = "--markdown" in args
args = [a for a in args if a != "--markdown"]
bench = args[0] if args else "build/roll_bench"
args = args[1:]
repeated = any(a.startswith("--benchmark_repetitions") for a in args)
if repeated:
    args.append("--benchmark_report_aggregates_only=true")
out = subprocess.run([bench, "--benchmark_format=json", *args], check=True, capture_output=True, text=True).stdout

cases = []
for b in json.loads(out)["benchmarks"]:
    if repeated and b.get("aggregate_name") != "median":
        continue
    name = b["name"].replace("/manual_time", "").replace("_median", "")
    cases.append((name, b))

if not markdown:
    for name, b in cases:
        if "ratio" not in b:
            print(f"{name}: {b.get('error_message', 'no ratio')}")
            continue
        print(f"{name:38s} memcpy {b['memcpy_us']:9.1f} us   call {b['call_us']:9.1f} us   ratio {b['ratio']:.3f}")
    sys.exit(0)

columns = ["p10", "p10/reverse", "p50", "p50/reverse", "p90", "p90/reverse"]
rows, endpoints, copies = {}, {}, {}
for name, b in cases:
    ratio = f"{b['ratio']:.2f}" if "ratio" in b else "error"
    m = re.match(r"kind(\d)/(\d+x\d+)/(.*)", name)
    if m:
        rows.setdefault((m.group(1), m.group(2)), {})[m.group(3)] = ratio
        continue
    m = re.match(r"endpoint/(\d+x\d+)/progress(\d)", name)
    if m:
        endpoints.setdefault(m.group(1), {})[m.group(2)] = ratio
        copies.setdefault(m.group(1), []).append(b.get("memcpy_us", 0.0))
print("| kind | size | 10 | 10 rev | 50 | 50 rev | 90 | 90 rev |")
print("|---|---|---|---|---|---|---|---|")
for (kind, size), r in sorted(rows.items(), key=lambda kv: (kv[0][0], int(kv[0][1].split("x")[0]))):
    print(f"| {kind} | {size} | " + " | ".join(r.get(c, "") for c in columns) + " |")
print()
print("Endpoint copies (progress 0 / 1): " +
      " · ".join(f"{size}: {e.get('0', '')} / {e.get('1', '')}" for size, e in endpoints.items()) + ".")
print("Median memcpy (endpoint cases): " +
      ", ".join(f"{size} {sum(v) / len(v):.0f} µs" for size, v in copies.items()) + ".")
