"""Athena JSON projects and Larix sessions: velmora against Larch.

For every Athena project in JSON form (athena/json, gzip-wrapped or plain)
and every Larix session (larix/) of the shared corpus, times in one run:

  - velmora: the file's bytes read, Measurement(bytes) and document_json(),
  - Larch: read_athena(path) without processing (do_preedge, do_bkg and
    do_fft off), or read_session(path),

each the median of several runs, and prints the ratio Larch / velmora per
file and the median ratio of each kind. The machine's load changes between
the two sides' turns, so the whole comparison runs in a few rounds that
alternate the sides, and each time is the median over the rounds.

Larch is not a dependency: it is used when this interpreter can import it, or
through the interpreter named by VELMORA_LARCH_PYTHON (for example a separate
virtual environment with xraylarch installed). Without it only velmora's times
are shown.
"""

import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

from larch_side import larch_interpreter, larch_seconds
from velmora import Measurement

SHARED = Path(__file__).resolve().parents[2] / "shared" / "testdata"
REPEATS = 15
ROUNDS = 3
WARM_UP = 5

# Run by the Larch interpreter: prints the median time of each file as JSON.
LARCH_TIMER = """
import json, statistics, sys, time, warnings
warnings.filterwarnings("ignore")
from larch.io import read_athena, read_session
repeats = int(sys.argv[1])
def athena(path):
    read_athena(path, do_preedge=False, do_bkg=False, do_fft=False)
medians = {}
for path in sys.argv[2:]:
    read = read_session if path.endswith(".larix") else athena
    read(path)  # warm-up
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        read(path)
        times.append(time.perf_counter() - start)
    medians[path] = statistics.median(times)
print(json.dumps(medians))
"""


def corpus():
    athena = sorted((SHARED / "athena" / "json").glob("*.prj"))
    larix = sorted((SHARED / "larix").glob("*.larix"))
    return [("Athena JSON", p) for p in athena] + [("Larix session", p) for p in larix]


def velmora_seconds(path):
    def once():
        Measurement(path.read_bytes()).document_json()

    # Warm-up: a few runs, as the first writes after Larch's subprocess was
    # forked fault on every page of this process's heap.
    for _ in range(WARM_UP):
        once()
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        once()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    files = corpus()
    if not files:
        print(f"no corpus under {SHARED}")
        return
    paths = [path for _, path in files]
    rounds_larch, rounds_ours = [], []
    for _ in range(ROUNDS):
        rounds_larch.append(larch_seconds(LARCH_TIMER, REPEATS, paths))
        rounds_ours.append({str(path): velmora_seconds(path) for path in paths})
    larch = None
    if rounds_larch[0] is not None:
        larch = {str(path): statistics.median(r[str(path)] for r in rounds_larch) for path in paths}
    else:
        print("Larch not available: set VELMORA_LARCH_PYTHON to an interpreter with xraylarch installed")
    ratios = {}
    print(f"{'file':<42} {'MB':>6} {'velmora ms':>11} {'Larch ms':>9} {'ratio':>7}")
    for kind, path in files:
        ours = statistics.median(r[str(path)] for r in rounds_ours)
        size = path.stat().st_size / 1e6
        line = f"{kind[:6] + ' ' + path.name:<42} {size:6.2f} {ours * 1e3:11.2f}"
        if larch is not None:
            theirs = larch[str(path)]
            ratios.setdefault(kind, []).append(theirs / ours)
            line += f" {theirs * 1e3:9.2f} {theirs / ours:6.1f}x"
        print(line)
    for kind, values in ratios.items():
        print(f"{kind}: median {statistics.median(values):.1f}x, lowest {min(values):.1f}x over {len(values)} files")


if __name__ == "__main__":
    main()
