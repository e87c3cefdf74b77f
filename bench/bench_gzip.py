"""Reading gzip-wrapped column tables: velmora.Measurement(gzip bytes), the
payload inflated and read as a table, on one core.

Inputs are XDI-like tables of ten columns (energies, fractions and counts in
the forms beamline software writes) at about 80 MB and 12 MB, gzip'ed at the
default level. Each read runs in a child interpreter pinned to one core that
times several reads of every input; with VELMORA_BASE_PYTHON naming the
interpreter of another build (an older checkout's venv, for example), the
two builds take turns round by round in the same run, and the ratio of
their median MB/s (of the inflated text) is the figure.

Environment: VELMORA_BASE_PYTHON (optional), VELMORA_BENCH_ROUNDS (default 5),
VELMORA_BENCH_REPEAT (reads per round, default 3).
"""

import gzip
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROUNDS = int(os.environ.get("VELMORA_BENCH_ROUNDS", "5"))
REPEAT = int(os.environ.get("VELMORA_BENCH_REPEAT", "3"))
SIZES = {"80 MB table": 851_000, "12 MB table": 128_000}  # rows

TIMER = """
import json, os, sys, time
import velmora
if hasattr(os, "sched_setaffinity"):
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})
repeat = int(sys.argv[1])
result = {}
for path in sys.argv[2:]:
    data = open(path, "rb").read()
    velmora.Measurement(data)  # warm-up: the first read faults the heap in
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        velmora.Measurement(data)
        times.append(time.perf_counter() - start)
    result[path] = min(times)
print(json.dumps(result))
"""


def xdi_table(rows, seed):
    generator = random.Random(seed)
    names = ["i0", "itrans", "irefer", "mutrans", "murefer", "ifluor", "i1", "i2", "time"]
    head = ["# XDI/1.0 GSE/1.0", "# Column.1: energy eV"]
    head += [f"# Column.{c + 2}: {name}" for c, name in enumerate(names)]
    head += ["# Element.symbol: Cu", "# Element.edge: K", "# Mono.d_spacing: 3.13550", "#////////",
             "# synthetic", "#------", "# energy " + " ".join(names)]
    lines = [
        f"{8779.0 + 0.05 * (r % 20000):.4f} "
        + " ".join(f"{generator.random():.6f}" for _ in range(5)) + " "
        + " ".join(f"{1e5 * generator.random():.5e}" for _ in range(4))
        for r in range(rows)
    ]
    return ("\n".join(head + lines) + "\n").encode()


def seconds(python, repeat, paths):
    run = subprocess.run([python, "-c", TIMER, str(repeat), *map(str, paths)],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout.strip().splitlines()[-1])


def main():
    builds = {"this build": sys.executable}
    base = os.environ.get("VELMORA_BASE_PYTHON")
    if base:
        builds["base build"] = base
    with tempfile.TemporaryDirectory() as folder:
        inputs = {}
        for seed, (label, rows) in enumerate(SIZES.items()):
            text = xdi_table(rows, seed)
            path = Path(folder) / f"table{seed}.xdi.gz"
            path.write_bytes(gzip.compress(text, compresslevel=6, mtime=0))
            inputs[label] = (path, len(text), path.stat().st_size)
        paths = [path for path, _, _ in inputs.values()]
        rounds = {name: [] for name in builds}
        for _ in range(ROUNDS):
            for name, python in builds.items():
                rounds[name].append(seconds(python, REPEAT, paths))
    print(f"one core, {ROUNDS} rounds of {REPEAT} reads; MB/s of the inflated text (median of the rounds' best)")
    for label, (path, text_size, gz_size) in inputs.items():
        speeds = {name: text_size / statistics.median(r[str(path)] for r in rounds[name]) / 1e6 for name in builds}
        line = f"{label} ({text_size / 1e6:.1f} MB, {gz_size / 1e6:.1f} MB gzip):"
        line += "".join(f"  {name} {speed:7.1f} MB/s" for name, speed in speeds.items())
        if base:
            line += f"  ratio {speeds['this build'] / speeds['base build']:.2f}x"
        print(line)
    if not base:
        print("set VELMORA_BASE_PYTHON to another build's interpreter to compare against it")


if __name__ == "__main__":
    main()
