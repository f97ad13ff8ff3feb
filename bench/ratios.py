#!/usr/bin/env python3
"""Runs roll_bench and prints one line per case: name, memcpy time, call time, ratio."""
import json
import subprocess
import sys

bench = sys.argv[1] if len(sys.argv) > 1 else "build/roll_bench"
out = subprocess.run([bench, "--benchmark_format=json", *sys.argv[2:]], check=True, capture_output=True, text=True).stdout
worst = 0.0
for b in json.loads(out)["benchmarks"]:
    if "ratio" not in b:
        print(f"{b['name']}: {b.get('error_message', 'no ratio')}")
        continue
    name = b["name"].replace("/manual_time", "")
    print(f"{name:38s} memcpy {b['memcpy_us']:9.1f} us   call {b['call_us']:9.1f} us   ratio {b['ratio']:.3f}")
