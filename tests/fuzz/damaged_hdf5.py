"""Damaged HDF5 containers through Measurement(bytes), end to end.

Each round takes a seed container, damages a copy (bit flips, overwritten
fields, runs of bytes, truncation) and reads it in this one process: every
read must give a document or a ValueError within the reader's time limit, and
the process must be left as it was (no child process, no descriptor). A
failing input is saved under build/fuzz/findings_damaged/.

usage: damaged_hdf5.py [--seconds N] [--seed N] PATH...   (files or folders;
.gz files are unpacked first)
"""

import argparse
import gzip
import random
import sys
import time
from pathlib import Path

import velmora

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from open_descriptors import open_descriptors  # noqa: E402
from reader_processes import readers_left  # noqa: E402

SIGNATURE = b"\x89HDF\r\n\x1a\n"
TIME_LIMIT = 30.0  # the reader's wall-clock limit
MARGIN = 5.0
FINDINGS = Path("build/fuzz/findings_damaged")


def seeds(paths):
    found = []
    for root in map(Path, paths):
        for path in sorted(root.rglob("*")) if root.is_dir() else [root]:
            if not path.is_file():
                continue
            data = path.read_bytes()
            if path.suffix == ".gz":
                data = gzip.decompress(data)
            if SIGNATURE in data[:4096]:
                found.append((path.name, data))
    return found


def damage(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(5)
        at = rng.randrange(len(data))
        if kind == 0:
            for _ in range(rng.randint(1, 8)):
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        elif kind == 1:  # a length, size or address field
            width = rng.choice((1, 2, 4, 8))
            value = rng.choice((0, 1, 2**(8 * width) - 1, 2**(8 * width - 1), rng.getrandbits(8 * width)))
            data[at:at + width] = value.to_bytes(width, "little")[: len(data) - at]
        elif kind == 2:
            data[at:at + rng.randint(1, 64)] = bytes([rng.choice((0, 0xFF))]) * rng.randint(1, 64)
        elif kind == 3:
            del data[max(at, 8):]
        else:
            data[at] = rng.randrange(256)
    return bytes(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(2**32)
    rng = random.Random(seed)
    pool = seeds(args.paths)
    if not pool:
        print("damaged_hdf5: no HDF5 seeds found")
        return 1
    # The first read starts the resident launcher, whose socket stays open.
    for _, data in pool:
        try:
            velmora.Measurement(data)
        except ValueError:
            pass
    descriptors = open_descriptors()
    counts = {"document": 0, "ValueError": 0}
    slowest = 0.0
    rounds = 0
    started = time.monotonic()
    while time.monotonic() - started < args.seconds:
        name, original = rng.choice(pool)
        data = damage(original, rng)
        rounds += 1
        began = time.monotonic()
        problem = None
        try:
            velmora.Measurement(data).document_json()
            counts["document"] += 1
        except ValueError:
            counts["ValueError"] += 1
        except BaseException as error:  # anything else is a fault of ours
            problem = f"{type(error).__name__}: {error}"
        elapsed = time.monotonic() - began
        slowest = max(slowest, elapsed)
        if problem is None and elapsed > TIME_LIMIT + MARGIN:
            problem = f"took {elapsed:.1f} s"
        if problem is not None:
            FINDINGS.mkdir(parents=True, exist_ok=True)
            out = FINDINGS / f"{name}-{seed}-{rounds}.h5"
            out.write_bytes(data)
            print(f"FAULT on a damaged {name} (saved as {out}): {problem}")
            return 1
    if readers_left():
        print("FAULT: a reader process was left behind")
        return 1
    if (now := open_descriptors()) != descriptors:
        print(f"FAULT: descriptors were left open: {descriptors} before, {now} after")
        return 1
    print(f"damaged_hdf5: seed {seed}, {rounds} damaged containers from {len(pool)} seeds: "
          f"{counts['document']} documents, {counts['ValueError']} ValueErrors; slowest {slowest:.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
