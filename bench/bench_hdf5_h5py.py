"""HDF5 containers: velmora against h5py reading every dataset.

For every readable HDF5 container of the shared corpus (hdf5/), times in one
run, alternating the two sides over a few rounds:

  - velmora: Measurement(bytes), which reads the container in its sandboxed
    reader process, and builds the document,
  - h5py: the container opened from the same bytes in memory, every numeric
    dataset read into a NumPy array and every attribute read,

each the median over the rounds of the median of several runs, and prints the
ratio h5py / velmora per file and the median ratio. h5py is not a dependency:
without it only velmora's times are shown.
"""

import io
import statistics
import time
from pathlib import Path

from velmora import Measurement

SHARED = Path(__file__).resolve().parents[2] / "shared" / "testdata" / "hdf5"
REPEATS = 15
ROUNDS = 3
WARM_UP = 3


def velmora_read(data):
    Measurement(data)


def h5py_read(h5py, data):
    with h5py.File(io.BytesIO(data), "r") as f:
        def visit(_name, obj):
            dict(obj.attrs)
            if isinstance(obj, h5py.Dataset) and obj.dtype.kind in "iuf":
                obj[()]
        visit("/", f)
        f.visititems(visit)


def median_time(read, data):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        read(data)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def readable(data):
    try:
        Measurement(data)
        return True
    except ValueError:
        return False


def main():
    try:
        import h5py
    except ImportError:
        h5py = None
    files = [p for p in sorted(SHARED.glob("*")) if p.is_file()] if SHARED.is_dir() else []
    inputs = [(p.name, p.read_bytes()) for p in files]
    inputs = [(name, data) for name, data in inputs if readable(data)]
    if not inputs:
        print("no HDF5 corpus at", SHARED)
        return
    sides = {"velmora": velmora_read}
    if h5py is not None:
        sides["h5py"] = lambda data: h5py_read(h5py, data)
    rounds = {side: {name: [] for name, _ in inputs} for side in sides}
    for _ in range(ROUNDS):
        for side, read in sides.items():
            for name, data in inputs:
                for _ in range(WARM_UP):
                    read(data)
                rounds[side][name].append(median_time(read, data))
    print(f"{'file':<42}{'velmora ms':>12}{'h5py ms':>10}{'ratio':>8}")
    ratios = []
    for name, _ in inputs:
        ours = statistics.median(rounds["velmora"][name]) * 1e3
        if h5py is None:
            print(f"{name:<42}{ours:>12.2f}")
            continue
        theirs = statistics.median(rounds["h5py"][name]) * 1e3
        ratios.append(theirs / ours)
        print(f"{name:<42}{ours:>12.2f}{theirs:>10.2f}{theirs / ours:>7.2f}x")
    if ratios:
        print(f"median ratio h5py / velmora: {statistics.median(ratios):.2f}x, lowest {min(ratios):.2f}x")


if __name__ == "__main__":
    main()
