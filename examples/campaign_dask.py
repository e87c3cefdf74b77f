"""Process a folder of XAFS spectra on a Dask cluster.

Each task gets file paths, reads the bytes, builds the spectrum from the
file's one detected energy/signal mapping, runs the whole chain and returns
plain values: E0, the edge step, the first-shell peak of |chi(R)| and, for a
file that could not be processed, the error text. Nothing but paths and
numbers crosses between processes, so the same script runs on one machine
(a LocalCluster of worker processes, the default) or on any cluster whose
scheduler address is given with --scheduler.

    python examples/campaign_dask.py                      # compare 1 and N local workers
    python examples/campaign_dask.py DIR --tasks 5000
    python examples/campaign_dask.py DIR --scheduler tcp://host:8786

Results go to build/campaign/results.csv and build/campaign/campaign.png.
"""

from __future__ import annotations

import argparse
import asyncio
import math
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_FOLDERS = [ROOT / "tests" / "data", ROOT.parent / "shared" / "testdata" / "xdi"]
OUT = ROOT / "build" / "campaign"

# First-shell search window for the |chi(R)| peak (angstrom).
FIRST_SHELL_R = (1.0, 3.2)
# Files handed to one task: enough to hide the scheduling cost per task.
FILES_PER_TASK = 25

FIELDS = ("file", "e0", "edge_step", "peak_r", "peak_chir", "error")


def process_file(path: str) -> dict:
    """The chain on one file; plain values only, never an exception."""
    import numpy as np

    import velmora

    row = dict.fromkeys(FIELDS, math.nan)
    row["file"] = path
    row["error"] = ""
    try:
        measurement = velmora.Measurement(Path(path).read_bytes())
        energy, _ = measurement.arrays(0)
        spectrum = measurement.spectrum(0).ifft()
        e0 = spectrum.e0()
        # The edge step: post-edge minus pre-edge line at E0, on the sorted grid.
        grid = np.sort(energy)
        i0 = min(int(np.searchsorted(grid, e0)), len(grid) - 1)
        pre, post = spectrum.pre_edge(), spectrum.post_edge()
        r, mag = spectrum.r(), spectrum.chir_mag()
        window = np.flatnonzero((r >= FIRST_SHELL_R[0]) & (r <= FIRST_SHELL_R[1]))
        peak = int(window[np.argmax(mag[window])])
        row.update(e0=float(e0), edge_step=float(post[i0] - pre[i0]), peak_r=float(r[peak]),
                   peak_chir=float(mag[peak]))
    except (ValueError, RuntimeError, OSError, IndexError) as error:
        row["error"] = f"{type(error).__name__}: {error}"
    return row


def process_batch(paths: list[str]) -> list[dict]:
    return [process_file(p) for p in paths]


def collect_files(folders: list[Path]) -> list[Path]:
    files = []
    for folder in folders:
        if folder.is_dir():
            # The XDI project's deliberately broken files are not spectra.
            files += sorted(p for p in folder.rglob("*")
                            if p.is_file() and p.suffix.lower() in {".xdi", ".dat", ".txt"}
                            and not any("malformed" in part for part in p.relative_to(folder).parts))
    return files


def batches(paths: list[str], size: int) -> list[list[str]]:
    return [paths[i:i + size] for i in range(0, len(paths), size)]


def run_on_cluster(client, paths: list[str]) -> tuple[list[dict], float]:
    start = time.perf_counter()
    futures = client.map(process_batch, batches(paths, FILES_PER_TASK), pure=False)
    rows = [row for batch in client.gather(futures) for row in batch]
    return rows, time.perf_counter() - start


async def stop_heartbeat(dask_worker, timeout: float = 10.0) -> None:
    """Stop a worker's heartbeat and wait until no heartbeat is in flight.

    A closing worker shuts its connection pool while a heartbeat that already
    started may still be waiting on the scheduler. That heartbeat then fails
    and is logged as an error with a traceback. All workers close together and
    the scheduler is busy retiring them, so this happens often on a loaded
    machine. Once the results are in, heartbeats are not needed (the scheduler
    tolerates minutes of silence), so stop them before the teardown starts.
    """
    dask_worker.periodic_callbacks["heartbeat"].stop()
    pool = dask_worker.rpc
    # The pool's busy and connecting comms are the only outgoing requests.
    # After the task results are in, those comms can only carry a heartbeat.
    deadline = time.monotonic() + timeout
    while (pool.active or pool._connecting) and time.monotonic() < deadline:
        await asyncio.sleep(0.01)


def same_results(a: list[dict], b: list[dict]) -> bool:
    def key(row):
        return tuple(row[f] if not (isinstance(row[f], float) and math.isnan(row[f])) else "nan" for f in FIELDS)

    return [key(r) for r in a] == [key(r) for r in b]


def write_outputs(rows: list[dict]) -> None:
    import pandas as pd

    OUT.mkdir(parents=True, exist_ok=True)
    table = pd.DataFrame(rows, columns=FIELDS).drop_duplicates("file")
    table.to_csv(OUT / "results.csv", index=False)
    print(f"results:    {OUT / 'results.csv'} ({len(table)} files)")

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    table = table.reset_index(drop=True)
    ok = table["error"] == ""
    fig, axes = plt.subplots(2, 1, figsize=(11, 6), sharex=True)
    panels = [("e0", "E0 (eV)", "C0"), ("peak_r", "first-shell peak R (Å)", "C1")]
    for ax, (field, label, colour) in zip(axes, panels):
        ax.plot(table.index[ok], table.loc[ok, field], "o", ms=4, color=colour)
        ax.set(ylabel=label)
        for i in table.index[~ok]:
            ax.axvline(i, color="red", alpha=0.5, lw=1)
    axes[0].set(yscale="log", title=f"{ok.sum()} spectra processed, {(~ok).sum()} failed (red lines)")
    axes[1].set(xlabel="file (alphabetical)")
    axes[1].set_xticks(table.index, [Path(f).stem for f in table["file"]], rotation=90, fontsize=6)
    fig.tight_layout()
    fig.savefig(OUT / "campaign.png", dpi=110)
    print(f"figure:     {OUT / 'campaign.png'}")


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="*", type=Path, help="folders of spectra (default: the XDI spectra)")
    parser.add_argument("--tasks", type=int, default=3000, help="files to process, repeating the folder (default 3000)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="local worker processes for the N run")
    args = parser.parse_args(argv)

    files = collect_files(args.folders or DEFAULT_FOLDERS)
    if not files:
        print("no spectra found", file=sys.stderr)
        return 1
    paths = [str(files[i % len(files)]) for i in range(max(args.tasks, len(files)))]
    print(f"campaign:   {len(files)} files, {len(paths)} tasks")

    start = time.perf_counter()
    serial = process_batch(paths)
    serial_time = time.perf_counter() - start
    print(f"serial:     {len(paths) / serial_time:8.0f} spectra/s")

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        with Client(args.scheduler) as client:
            rows, elapsed = run_on_cluster(client, paths)
        print(f"cluster:    {len(paths) / elapsed:8.0f} spectra/s")
        runs = {"cluster": rows}
    else:
        runs = {}
        rates = {}
        for n in sorted({1, args.workers}):
            # Leaving the block closes the client first, then the cluster:
            # workers, then the scheduler.
            with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                    Client(cluster) as client:
                client.run(lambda: __import__("velmora"))  # import once per worker before timing
                rows, elapsed = run_on_cluster(client, paths)
                client.run(stop_heartbeat)
            rates[n] = len(paths) / elapsed
            runs[f"{n} workers"] = rows
            print(f"{n:2d} workers: {rates[n]:8.0f} spectra/s")
        if len(rates) > 1:
            print(f"scaling:    {rates[args.workers] / rates[1]:.2f}x with {args.workers} workers")

    for name, rows in runs.items():
        if not same_results(rows, serial):
            print(f"MISMATCH:   the {name} results differ from the serial run", file=sys.stderr)
            return 1
    print("check:      every distributed result equals the serial run's")

    failed = sorted({r["file"] for r in serial if r["error"]})
    for f in failed:
        print(f"failed:     {Path(f).parent.name}/{Path(f).name}: {next(r['error'] for r in serial if r['file'] == f)}")
    write_outputs(serial)
    return 0


if __name__ == "__main__":
    sys.exit(main())
