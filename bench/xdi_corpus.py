"""The transmission spectra of the shared XDI test files, for the benchmarks.

A small XDI column reader (not a general one): columns are named by the
"# Column.N: name units" header lines and data lines are whitespace-separated
numbers. mu is the "mutrans"/"xmu" column when there is one, else
ln(i0 / itrans). Files without an absorbing element, XANES-only scans and
non-energy scans are left out. Uses ../shared/testdata/xdi next to the
repository when present, else the public-domain copies in tests/data.
"""

import math
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
SHARED = ROOT.parent / "shared" / "testdata" / "xdi"
LOCAL = ROOT / "tests" / "data"

MIN_POINTS = 250  # shorter scans are XANES only
MU_NAMES = ("mutrans", "xmu")
I0_NAMES = ("i0",)
IT_NAMES = ("itrans", "i1", "it")


def read_columns(path):
    """(column names in lower case, data rows as an array, header dict)."""
    names = {}
    header = {}
    rows = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("#"):
                text = line[1:].strip()
                key, sep, value = text.partition(":")
                if not sep:
                    continue
                key = key.strip()
                value = value.strip()
                header[key.lower()] = value
                if key.lower().startswith("column."):
                    try:
                        index = int(key.split(".", 1)[1])
                    except ValueError:
                        continue
                    words = value.split()
                    if words:
                        names[index - 1] = (words[0].lower(), words[1] if len(words) > 1 else "")
                continue
            values = line.split()
            if not values:
                continue
            try:
                rows.append([float(v) for v in values])
            except ValueError:
                continue
    width = min((len(r) for r in rows), default=0)
    table = np.array([r[:width] for r in rows], dtype=float) if width else np.empty((0, 0))
    return names, table, header


def transmission(path):
    """(energy, mu) of a transmission XAFS scan, or None."""
    names, table, header = read_columns(path)
    if not header.get("element.symbol") or table.shape[0] < MIN_POINTS:
        return None
    index = {name: i for i, (name, _) in names.items() if i < table.shape[1]}
    energy_col = index.get("energy")
    if energy_col is None or names[energy_col][1].lower() != "ev":
        return None
    energy = table[:, energy_col]
    mu = None
    for name in MU_NAMES:
        if name in index:
            mu = table[:, index[name]]
            break
    if mu is None:
        i0 = next((index[n] for n in I0_NAMES if n in index), None)
        it = next((index[n] for n in IT_NAMES if n in index), None)
        if i0 is None or it is None:
            return None
        with np.errstate(divide="ignore", invalid="ignore"):
            mu = np.log(table[:, i0] / table[:, it])
    if not (np.all(np.isfinite(energy)) and np.all(np.isfinite(mu))):
        return None
    if not np.all(np.diff(energy) > 0):
        return None
    return np.ascontiguousarray(energy), np.ascontiguousarray(mu)


def corpus():
    """[(name, energy, mu)] sorted by name."""
    folder = SHARED if SHARED.is_dir() else LOCAL
    out = []
    for path in sorted(folder.iterdir()):
        if not path.is_file() or path.name.lower().endswith((".md", ".txt")):
            continue
        spectrum = transmission(path)
        if spectrum is not None:
            out.append((path.name, *spectrum))
    return out


if __name__ == "__main__":
    for name, e, mu in corpus():
        print(f"{name:<40}{len(e):>5}{e[0]:>10.1f}{e[-1]:>10.1f}")
