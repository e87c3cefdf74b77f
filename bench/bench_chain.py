"""Per-spectrum timings of the processing stages from Python, and thread scaling.

Measures, on the real 400-600-point spectra in tests/data, the median time of
  - find_e0() on a fresh spectrum,
  - normalize() on a fresh spectrum (E0 detection included),
  - the whole chain, fresh spectrum to ifft() with default settings (warm caches),
and the throughput of the whole chain on 1 thread and on N threads.
"""

import os

# NumPy's own BLAS threads are idle here but would compete for cores.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import statistics
import threading
import time
from pathlib import Path

import numpy as np

import velmora

DATA = Path(__file__).resolve().parent.parent / "tests" / "data"
# (file, energy column, mu column)
SPECTRA = [
    ("cu_metal_rt.xdi", 0, 3),
    ("fe_metal_rt.xdi", 0, 1),
    ("ni_metal_rt.xdi", 0, 1),
    ("co_metal_rt.xdi", 0, 1),
    ("cu_metal_10K.xdi", 0, 1),
    ("fe2o3_rt.xdi", 0, 1),
]


def load():
    out = []
    for name, ecol, mcol in SPECTRA:
        table = np.loadtxt(DATA / name, comments="#")
        out.append((name, np.ascontiguousarray(table[:, ecol]), np.ascontiguousarray(table[:, mcol])))
    return out


def median_us(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter_ns()
        fn()
        times.append(time.perf_counter_ns() - t0)
    return statistics.median(times) / 1000.0


def stage_medians(spectra, repeats=300):
    print("fresh Spectrum(energy, mu) per call; 'new' is the construction alone")
    print(f"{'spectrum':<18}{'points':>7}{'new us':>8}{'find_e0 us':>12}{'normalize us':>14}{'chain us':>10}")
    chain = []
    for name, e, mu in spectra:
        Spectrum = velmora.Spectrum
        Spectrum(e, mu).ifft()  # warm caches and plans
        t_new = median_us(lambda: Spectrum(e, mu), repeats)
        t_e0 = median_us(lambda: Spectrum(e, mu).find_e0(), repeats)
        t_norm = median_us(lambda: Spectrum(e, mu).normalize(), repeats)
        t_chain = median_us(lambda: Spectrum(e, mu).ifft(), repeats)
        chain.append(t_chain)
        print(f"{name:<18}{len(e):>7}{t_new:>8.1f}{t_e0:>12.1f}{t_norm:>14.1f}{t_chain:>10.1f}")
    print(f"median whole chain over all spectra: {statistics.median(chain):.1f} us")


def throughput(spectra, threads, seconds=2.0):
    """Spectra per second of the whole chain with `threads` Python threads."""
    counts = [0] * threads
    stop = time.perf_counter() + seconds

    def work(slot):
        i = slot
        n = 0
        while time.perf_counter() < stop:
            _, e, mu = spectra[i % len(spectra)]
            velmora.Spectrum(e, mu).ifft()
            i += 1
            n += 1
        counts[slot] = n

    pool = [threading.Thread(target=work, args=(t,)) for t in range(threads)]
    t0 = time.perf_counter()
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    return sum(counts) / (time.perf_counter() - t0)


def main():
    spectra = load()
    stage_medians(spectra)
    cores = os.cpu_count() or 1
    one = throughput(spectra, 1)
    for threads in sorted({2, 4, min(6, cores), min(8, cores)}):
        many = throughput(spectra, threads)
        print(f"whole chain throughput: {threads} threads {many:.0f}/s against 1 thread "
              f"{one:.0f}/s ({many / one:.2f}x on {cores} cores)")


if __name__ == "__main__":
    main()
