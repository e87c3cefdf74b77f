"""Throughput of reading measurement files from bytes and writing their JSON.

Generates legacy binary files of about 200 MB in memory (X15B, and SSRL binary
in its IEEE and VAX sample forms) and times, per file,
  - Measurement(bytes): MB/s of input read,
  - document_json(): MB/s of JSON written,
  - both together: MB/s of input taken from bytes to JSON text.
Each figure is the best of a few runs. Set VELMORA_BENCH_READ_MB for another size.
"""

import gc
import os
import time

import numpy as np

from velmora import Measurement

TARGET_BYTES = int(float(os.environ.get("VELMORA_BENCH_READ_MB", "200")) * 1e6)
REPEATS = 3
MB = 1e6


def detector_values(rng, rows, columns):
    """Energies in eV rising through an edge, and counts of a few detectors."""
    table = np.empty((rows, columns), dtype=np.float32)
    table[:, 0] = np.linspace(6900.0, 8200.0, rows)
    table[:, 1:] = rng.uniform(1e3, 1e6, size=(rows, columns - 1)).astype(np.float32)
    return table


def x15b(rng):
    rows = (TARGET_BYTES - 212) // 64
    header = np.zeros(212, dtype=np.uint8)
    header[:4] = np.frombuffer(np.int32(212).astype("<i4").tobytes(), dtype=np.uint8)
    header[4:4 + 20] = np.frombuffer(b"generated X15B file\n", dtype=np.uint8)
    records = np.zeros(rows, dtype=[("unused", "<u4"), ("values", "<f4", (15,))])
    records["values"] = detector_values(rng, rows, 15)
    return header.tobytes() + records.tobytes()


def ssrl(rng, vax):
    columns = 10
    rows = (TARGET_BYTES - 816 - 28 * columns) // (4 * columns)
    header = bytearray(b" " * 800)
    first = b"SSRL - EXAFS Data Collector 1.1\n" if vax else b"SSRL - EXAFS Data Collector 2.0\n"
    header[:len(first)] = first
    header[79] = 0
    header[80:120] = f"{rows} {columns}".ljust(40).encode()
    labels = ["Real time clock", "Requested energy", "I0", "I1", "I2", "Lytle", "SCA1", "SCA2", "SCA3", "SCA4"]
    layout = bytes(header) + b"\0" * (8 * columns)
    layout += b"".join(label.encode().ljust(20, b"\0") for label in labels) + b"\0" * 16
    table = detector_values(rng, rows, columns)
    table[:, [0, 1]] = table[:, [1, 0]]
    samples = table.astype("<f4")
    if vax:  # VAX F_floating: a quarter of the IEEE bits' value, 16-bit halves swapped
        words = (samples * 4).view("<u2").reshape(-1, 2)
        samples = words[:, ::-1].copy()
    return layout + samples.tobytes()


def best_seconds(fn):
    best, result = float("inf"), None
    for _ in range(REPEATS):
        result = None
        gc.collect()
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
    return best, result


def main():
    rng = np.random.default_rng(7)
    files = [("X15B", lambda: x15b(rng)), ("SSRL IEEE", lambda: ssrl(rng, vax=False)),
             ("SSRL VAX", lambda: ssrl(rng, vax=True))]
    print(f"{'file':<10}{'input MB':>10}{'JSON MB':>9}{'read MB/s':>11}{'JSON MB/s':>11}"
          f"{'both, input MB/s':>18}")
    for name, make in files:
        data = make()
        read_s, document = best_seconds(lambda: Measurement(data))
        json_s, text = best_seconds(document.document_json)
        json_mb = len(text.encode()) / MB if not text.isascii() else len(text) / MB
        del text, document
        both_s, _ = best_seconds(lambda: Measurement(data).document_json())
        input_mb = len(data) / MB
        print(f"{name:<10}{input_mb:>10.1f}{json_mb:>9.1f}{input_mb / read_s:>11.0f}"
              f"{json_mb / json_s:>11.0f}{input_mb / both_s:>18.0f}")
        del data
        gc.collect()


if __name__ == "__main__":
    main()
