"""Reading a large plain-text column table: velmora.Measurement(bytes) to the
document, on one core, beside Larch's read_ascii on the same file when Larch
is installed (optional; not a dependency of this project).

The table is an XDI file of about 50 MB: four named columns of energies and
detector counts in the forms beamline software writes. Prints the best and
median time of several reads and the throughput in MB/s; the target is at
least 300 MB/s. Then, for reference, the time of document_json() on the
result.

Environment: VELMORA_BENCH_MB (size in MB, default 50), VELMORA_BENCH_REPEAT
(reads, default 7).
"""

import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import velmora

SIZE_MB = float(os.environ.get("VELMORA_BENCH_MB", "50"))
REPEAT = int(os.environ.get("VELMORA_BENCH_REPEAT", "7"))


def pin_to_one_core():
    if hasattr(os, "sched_setaffinity"):
        cores = sorted(os.sched_getaffinity(0))
        os.sched_setaffinity(0, {cores[-1]})


def make_table(size_bytes):
    header = (
        "# XDI/1.0 velmora-bench/1\n"
        "# Column.1: energy eV\n# Column.2: i0\n# Column.3: itrans\n# Column.4: ifluor\n"
        "# Element.symbol: Cu\n# Element.edge: K\n# Mono.d_spacing: 3.13555\n"
        "#----\n# energy i0 itrans ifluor\n"
    )
    rng = np.random.default_rng(1)
    row_bytes = 50
    rows = int(size_bytes // row_bytes) + 1
    energy = 8000.0 + 0.01 * np.arange(rows)
    counts = rng.uniform(1e3, 1e5, size=(rows, 3))
    lines = [f"{e:.4f} {a:.6e} {b:.6e} {c:.6e}\n" for e, (a, b, c) in zip(energy.tolist(), counts.tolist())]
    return (header + "".join(lines)).encode()


def timed(function, repeat):
    times = []
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times), result


def report(label, size, best, median):
    print(f"{label:<34} best {best * 1e3:8.1f} ms  median {median * 1e3:8.1f} ms  "
          f"{size / best / 1e6:7.1f} MB/s (best)  {size / median / 1e6:7.1f} MB/s (median)")


def main():
    pin_to_one_core()
    data = make_table(SIZE_MB * 1e6)
    size = len(data)
    print(f"table: {size / 1e6:.1f} MB, one core, {REPEAT} reads")

    best, median, document = timed(lambda: velmora.Measurement(data), REPEAT)
    report("velmora Measurement(bytes)", size, best, median)
    json_best, json_median, _ = timed(document.document_json, max(1, REPEAT // 2))
    print(f"{'  then document_json()':<34} best {json_best * 1e3:8.1f} ms  median {json_median * 1e3:8.1f} ms")

    try:
        from larch.io import read_ascii
    except Exception:
        print("Larch not installed: read_ascii comparison skipped")
        return
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "table.xdi"
        path.write_bytes(data)
        best_l, median_l, _ = timed(lambda: read_ascii(str(path)), max(1, min(REPEAT, 3)))
        report("Larch read_ascii(path)", size, best_l, median_l)
        print(f"velmora / Larch (best): {best_l / best:.1f}x faster")


if __name__ == "__main__":
    sys.exit(main())
