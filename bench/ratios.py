#!/usr/bin/python3
"""Runs roll_bench (or roll_timing, the same cases without Google Benchmark,
for either build) and prints one line per case: memcpy time, call time and
their ratio, and for the roll cases the split copy's time, its ratio to the
memcpy and the call's ratio to it. Extra arguments go to the benchmark; with
--benchmark_repetitions=N (roll_bench only) the line shows the median over
the repetitions.

Options of this script, given before the benchmark's path:
  --runs N     runs the program N times and shows each figure's median over
               the runs. Each run allocates its frames afresh, and where they
               land in memory moves a memcpy's time (and the call's) by up
               to half here; the repetitions of one run all share one
               placement.
  --runner CMD runs the program through CMD, such as the Windows build's
               build-windows/wine-run-here for build-windows/roll_timing.exe.
  --markdown   prints the tables of docs/speed.md instead, one row per kind and size
               and one column per percent: the call over the memcpy, the
               split copy over the memcpy, and the call over the split copy."""
import json
import re
import statistics
import subprocess
import sys

args = sys.argv[1:]
markdown = "--markdown" in args
args = [a for a in args if a != "--markdown"]
runs = 1
if "--runs" in args:
    at = args.index("--runs")
    runs = int(args[at + 1])
    del args[at:at + 2]
runner = []
if "--runner" in args:
    at = args.index("--runner")
    runner = [args[at + 1]]
    del args[at:at + 2]
bench = args[0] if args else "build/roll_bench"
args = args[1:]
repeated = any(a.startswith("--benchmark_repetitions") for a in args)
if repeated:
    args.append("--benchmark_report_aggregates_only=true")

figures = {}  # case name -> counter -> one value per run
errors = {}
for _ in range(runs):
    out = subprocess.run([*runner, bench, "--benchmark_format=json", *args], check=True, capture_output=True,
                         text=True).stdout
    if not out.strip():
        sys.exit(f"ratios.py: {bench} ran no case (check --benchmark_filter)")
    for b in json.loads(out)["benchmarks"]:
        if repeated and b.get("aggregate_name") != "median":
            continue
        name = b["name"].replace("/manual_time", "").replace("_median", "")
        if "ratio" not in b:
            errors[name] = b.get("error_message", "no ratio")
            continue
        for counter in ("memcpy_us", "call_us", "ratio", "split_us", "split_over_memcpy", "split_ratio"):
            if counter in b:
                figures.setdefault(name, {}).setdefault(counter, []).append(b[counter])

cases = [(name, {c: statistics.median(v) for c, v in f.items()}) for name, f in figures.items()]
cases += [(name, {"error_message": e}) for name, e in errors.items()]

if not markdown:
    for name, b in cases:
        if "ratio" not in b:
            print(f"{name}: {b.get('error_message', 'no ratio')}")
            continue
        line = f"{name:38s} memcpy {b['memcpy_us']:9.1f} us   call {b['call_us']:9.1f} us   ratio {b['ratio']:.3f}"
        if "split_us" in b:
            line += (f"   split {b['split_us']:9.1f} us ({b['split_over_memcpy']:.3f} of memcpy)"
                     f"   call/split {b['split_ratio']:.3f}")
        print(line)
    sys.exit(0)

columns = ["p10", "p10/reverse", "p50", "p50/reverse", "p90", "p90/reverse"]
tables = {"ratio": {}, "split_over_memcpy": {}, "split_ratio": {}}  # counter -> (kind, size) -> column -> text
endpoints, copies = {}, {}
for name, b in cases:
    size = name.split("/")[1]
    if "memcpy_us" in b:
        copies.setdefault(size, []).append(b["memcpy_us"])
    m = re.match(r"kind(\d)/\d+x\d+/(.*)", name)
    if m:
        for counter, rows in tables.items():
            text = f"{b[counter]:.2f}" if counter in b else "error"
            rows.setdefault((m.group(1), size), {})[m.group(2)] = text
        continue
    m = re.match(r"endpoint/\d+x\d+/progress(\d)", name)
    if m:
        endpoints.setdefault(size, {})[m.group(1)] = f"{b['ratio']:.2f}" if "ratio" in b else "error"
width = lambda size: int(size.split("x")[0])
titles = {"ratio": None, "split_over_memcpy": "The split copy over the `memcpy`:",
          "split_ratio": "The call over the split copy:"}
for counter, rows in tables.items():
    if titles[counter]:
        print(titles[counter])
        print()
    print("| kind | size | 10 | 10 rev | 50 | 50 rev | 90 | 90 rev |")
    print("|---|---|---|---|---|---|---|---|")
    for (kind, size), r in sorted(rows.items(), key=lambda kv: (kv[0][0], width(kv[0][1]))):
        print(f"| {kind} | {size} | " + " | ".join(r.get(c, "") for c in columns) + " |")
    print()
print("Endpoint copies (progress 0 / 1): " +
      " · ".join(f"{size}: {e.get('0', '')} / {e.get('1', '')}" for size, e in sorted(endpoints.items(), key=lambda kv: width(kv[0]))) + ".")
print("Median memcpy of a frame, over all cases: " +
      ", ".join(f"{size} {statistics.median(v):.0f} µs" for size, v in sorted(copies.items(), key=lambda kv: width(kv[0]))) + ".")
