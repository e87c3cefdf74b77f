"""Records the chain's results on the XDI corpus, or compares them with a record.

  python bench/chain_reference.py dump FILE.npz     # e0, k, chi, chi(R) per spectrum
  python bench/chain_reference.py compare FILE.npz  # against the current build

A change that should alter results only by rounding is checked by dumping
before it and comparing after: chi must agree within 1e-8 of its largest
magnitude, and the solves with and without the workspace cache must give
bit-identical chi.
"""

import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import xdi_corpus  # noqa: E402

import velmora  # noqa: E402

TOLERANCE = 1e-8  # relative to the largest |chi|


def results(e, mu, cache=True):
    s = velmora.Spectrum(e, mu)
    if not cache:
        s.set_background_method(velmora.AUTOBK(linear_workspace_cache=False))
    s.ifft()
    return {"e0": np.array([s.e0()]), "k": s.k(), "chi": s.chi(), "chir_mag": s.chir_mag()}


def dump(path):
    record = {}
    for name, e, mu in xdi_corpus.corpus():
        for key, value in results(e, mu).items():
            record[f"{name}:{key}"] = value
    np.savez(path, **record)
    print(f"{len(record) // 4} spectra recorded in {path}")


def compare(path):
    record = np.load(path)
    worst = 0.0
    failures = 0
    for name, e, mu in xdi_corpus.corpus():
        now = results(e, mu)
        uncached = results(e, mu, cache=False)
        ref = {key: record[f"{name}:{key}"] for key in now}
        problems = []
        if not np.array_equal(now["chi"], uncached["chi"]):
            problems.append("cached and uncached chi differ")
        if not np.array_equal(now["k"], ref["k"]):
            problems.append("k grid differs")
        scale = np.max(np.abs(ref["chi"]))
        chi_dev = np.max(np.abs(now["chi"] - ref["chi"])) / scale if now["chi"].shape == ref["chi"].shape else np.inf
        mag_dev = (np.max(np.abs(now["chir_mag"] - ref["chir_mag"])) / np.max(np.abs(ref["chir_mag"]))
                   if now["chir_mag"].shape == ref["chir_mag"].shape else np.inf)
        e0_dev = abs(now["e0"][0] - ref["e0"][0])
        if not chi_dev <= TOLERANCE:
            problems.append(f"chi off by {chi_dev:.2e} of its largest magnitude")
        worst = max(worst, chi_dev)
        failures += bool(problems)
        print(f"{name:<38} chi {chi_dev:8.1e}  |chi(R)| {mag_dev:8.1e}  e0 {e0_dev:8.1e}  "
              + ("; ".join(problems) or "ok"))
    print(f"largest relative chi deviation {worst:.2e}; {failures} spectra failing")
    return failures == 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("dump", "compare"):
        sys.exit(__doc__)
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit(0 if compare(sys.argv[2]) else 1)
