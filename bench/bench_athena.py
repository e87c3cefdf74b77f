"""Reading Athena projects: velmora against Larch's read_athena.

Times, best of a few runs, the two largest shared text projects
(text/Vathena.prj: 88 groups, 1.97 MB; gzip/CuHERFD_standards.prj: 39 groups,
1.3 MB once decompressed) read from the file's bytes by velmora.Measurement,
and the same files read by Larch's read_athena without any processing
(do_preedge, do_bkg and do_fft off) in the same run, with the ratio.

Larch is not a dependency: it is used when this interpreter can import it, or
through the interpreter named by VELMORA_LARCH_PYTHON (for example a separate
virtual environment with xraylarch installed). Without it only velmora's times
are shown.
"""

import json
import os
import subprocess
import sys
import time
from pathlib import Path

from larch_side import larch_interpreter, larch_seconds
from velmora import Measurement

SHARED = Path(__file__).resolve().parents[2] / "shared" / "testdata" / "athena"
FILES = ["text/Vathena.prj", "gzip/CuHERFD_standards.prj"]
REPEATS = 7

# Run by the Larch interpreter: prints the best time of each file as JSON.
LARCH_TIMER = """
import json, sys, time, warnings
warnings.filterwarnings("ignore")
from larch.io import read_athena
repeats = int(sys.argv[1])
best = {}
for path in sys.argv[2:]:
    read_athena(path, do_preedge=False, do_bkg=False, do_fft=False)  # warm-up
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        read_athena(path, do_preedge=False, do_bkg=False, do_fft=False)
        times.append(time.perf_counter() - start)
    best[path] = min(times)
print(json.dumps(best))
"""


def velmora_seconds(path):
    Measurement(path.read_bytes())  # warm-up
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        Measurement(path.read_bytes())
        best = min(best, time.perf_counter() - start)
    return best


def main():
    paths = [SHARED / name for name in FILES]
    missing = [str(path) for path in paths if not path.exists()]
    if missing:
        print("shared test data not found, nothing timed: " + ", ".join(missing))
        return
    ours = {path: velmora_seconds(path) for path in paths}
    theirs = larch_seconds(LARCH_TIMER, REPEATS, paths)
    print(f"{'file':<28}{'groups':>7}{'velmora ms':>12}{'Larch ms':>10}{'ratio':>8}")
    for path, name in zip(paths, FILES):
        groups = len(json.loads(Measurement(path.read_bytes()).document_json())["scans"])
        line = f"{name:<28}{groups:>7}{ours[path] * 1e3:>12.2f}"
        if theirs is not None:
            larch = theirs[str(path)]
            line += f"{larch * 1e3:>10.1f}{larch / ours[path]:>7.0f}x"
        print(line)
    if theirs is None:
        print("Larch not available: set VELMORA_LARCH_PYTHON to an interpreter with xraylarch installed")


if __name__ == "__main__":
    main()
