"""Per-spectrum timings of the processing stages from Python, and thread scaling.

Runs on the transmission spectra of the shared XDI test files (bench/xdi_corpus.py)
in two modes:
  - repeating: the same spectrum again and again, so every cache is warm;
  - cycling: every call takes the next spectrum of the corpus, so neither the
    background workspaces nor the transform plans of the last call fit it.
For each mode it prints the median time per spectrum of the construction,
find_e0(), normalize(), calc_background() after normalize() (AUTOBK alone, with
the workspace cache on and off) and the whole chain Spectrum(e, mu).ifft(),
then the throughput of the whole chain on 1, 2, 4 and 8 threads.

With Larch importable here, or with VELMORA_LARCH_PYTHON naming a Python that
can import it, the same chain (pre_edge, autobk with rbkg=1 and kweight=1,
xftf, xftr) is timed with Larch on the same spectra and the ratios printed.
"""

import json
import os
import subprocess
import sys

# NumPy's own BLAS threads are idle here but would compete for cores.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import statistics
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import xdi_corpus  # noqa: E402

ROUNDS = 40  # calls per spectrum in each mode
THREADS = (1, 2, 4, 8)


def timed_us(fn):
    t0 = time.perf_counter_ns()
    fn()
    return (time.perf_counter_ns() - t0) / 1000.0


def stage_calls(velmora):
    """name -> (set-up of one spectrum, timed call on what the set-up returned)."""
    Spectrum = velmora.Spectrum

    def normalized(e, mu, cache=True):
        s = Spectrum(e, mu)
        if not cache:
            s.set_background_method(velmora.AUTOBK(linear_workspace_cache=False))
        s.normalize()
        return s

    return {
        "new": (lambda e, mu: (e, mu), lambda a: Spectrum(*a)),
        "find_e0": (lambda e, mu: Spectrum(e, mu), lambda s: s.find_e0()),
        "normalize": (lambda e, mu: Spectrum(e, mu), lambda s: s.normalize()),
        "autobk": (normalized, lambda s: s.calc_background()),
        "autobk (no cache)": (lambda e, mu: normalized(e, mu, False), lambda s: s.calc_background()),
        "chain": (lambda e, mu: (e, mu), lambda a: Spectrum(*a).ifft()),
    }


def repeating(spectra, setup, call):
    times = []
    for _, e, mu in spectra:
        call(setup(e, mu))  # warm caches and plans
        for _ in range(ROUNDS):
            arg = setup(e, mu)
            times.append(timed_us(lambda: call(arg)))
    return statistics.median(times)


def cycling(spectra, setup, call):
    times = []
    for _ in range(ROUNDS):
        for _, e, mu in spectra:
            arg = setup(e, mu)
            times.append(timed_us(lambda: call(arg)))
    return statistics.median(times)


def throughput(velmora, spectra, threads, cycle, seconds=2.0):
    """Spectra per second of the whole chain on `threads` Python threads.
    Cycling: each thread walks the corpus from its own offset; repeating:
    each thread repeats one spectrum of its own."""
    counts = [0] * threads
    stop = time.perf_counter() + seconds

    def work(slot):
        i = slot * (len(spectra) // threads) if cycle else slot
        n = 0
        while time.perf_counter() < stop:
            _, e, mu = spectra[i % len(spectra)]
            velmora.Spectrum(e, mu).ifft()
            if cycle:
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


# --- Larch ---------------------------------------------------------------------------


def larch_medians(spectra):
    """Median microseconds per spectrum of the Larch chain, both modes."""
    from larch import Group
    from larch.xafs import autobk, pre_edge, xftf, xftr

    def chain(e, mu):
        g = Group(energy=e, mu=mu)
        pre_edge(g)
        autobk(g, rbkg=1, kweight=1)
        xftf(g, kmin=2, kmax=15, dk=1, kweight=2, window="kaiser")
        xftr(g, rmin=0, rmax=20, dr=1, window="kaiser")

    rounds = max(3, ROUNDS // 8)
    rep = []
    for _, e, mu in spectra:
        chain(e, mu)
        for _ in range(rounds):
            rep.append(timed_us(lambda: chain(e, mu)))
    cyc = []
    for _ in range(rounds):
        for _, e, mu in spectra:
            cyc.append(timed_us(lambda: chain(e, mu)))
    return {"repeating": statistics.median(rep), "cycling": statistics.median(cyc)}


def larch_figures(spectra):
    try:
        import larch  # noqa: F401
        return larch_medians(spectra)
    except ImportError:
        pass
    python = os.environ.get("VELMORA_LARCH_PYTHON")
    if not python:
        return None
    done = subprocess.run([python, __file__, "--larch"], capture_output=True, text=True)
    if done.returncode != 0:
        print(f"Larch run failed: {done.stderr.strip().splitlines()[-1:]}")
        return None
    return json.loads(done.stdout.strip().splitlines()[-1])


# --- report --------------------------------------------------------------------------


def main():
    if "--larch" in sys.argv:
        print(json.dumps(larch_medians(xdi_corpus.corpus())))
        return
    import velmora

    spectra = xdi_corpus.corpus()
    sizes = [len(e) for _, e, _ in spectra]
    print(f"{len(spectra)} transmission spectra, {min(sizes)}-{max(sizes)} points, "
          f"{ROUNDS} calls each per mode")
    print(f"median us per spectrum  {'repeating':>10}{'cycling':>10}")
    chain = {}
    for stage, (setup, call) in stage_calls(velmora).items():
        rep = repeating(spectra, setup, call)
        cyc = cycling(spectra, setup, call)
        if stage == "chain":
            chain = {"repeating": rep, "cycling": cyc}
        print(f"  {stage:<21}{rep:>10.1f}{cyc:>10.1f}")

    larch = larch_figures(spectra)
    if larch:
        print("Larch chain (pre_edge, autobk rbkg=1 kweight=1, xftf, xftr), same spectra:")
        for mode in ("repeating", "cycling"):
            print(f"  {mode:<10} Larch {larch[mode]:>9.1f} us, velmora {chain[mode]:>7.1f} us: "
                  f"{larch[mode] / chain[mode]:.0f}x")

    cores = os.cpu_count() or 1
    print(f"whole chain throughput, spectra per second ({cores} cores):")
    for cycle in (False, True):
        one = None
        line = []
        for threads in THREADS:
            rate = throughput(velmora, spectra, threads, cycle)
            one = one or rate
            line.append(f"{threads}: {rate:>7.0f} ({rate / one:.2f}x)")
        print(f"  {'cycling' if cycle else 'repeating':<10}" + "  ".join(line))


if __name__ == "__main__":
    main()
