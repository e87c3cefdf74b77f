"""Throughput of the measurement entry on 100 MB texts, from Python.

Each case hands 100 MB of file bytes to velmora.Measurement and reports MB/s
of input (best of a few runs): UTF-8 with LF line ends (validated and passed
on without a copy), UTF-8 with CRLF (one normalised copy), UTF-8 with lone CR
line ends (read where it stands, cut at them), Shift_JIS (decoded once), and
the LF text gzip-compressed (unwrapped first). The figure covers
the whole read, so it includes the plain-text reader's own time once that
reader parses; a reader's failure is part of the timing too.
"""

import gzip
import time

import velmora

SIZE = 100 * 1000 * 1000
REPEATS = 3

ROW = "8979.0000  1.2345678e-01  2.3456789e+05  3.4567890e+05\n"
HEADER_SJIS = "# 試料: Cu箔 (透過法)\n# energy mu i0 it\n"


def text_of(header, row, encoding):
    head = header.encode(encoding)
    line = row.encode(encoding)
    return head + line * ((SIZE - len(head)) // len(line))


def cases():
    lf = text_of("# energy mu i0 it\n", ROW, "utf-8")
    yield "UTF-8, LF", lf
    yield "UTF-8, CRLF", text_of("# energy mu i0 it\r\n", ROW.replace("\n", "\r\n"), "utf-8")
    yield "UTF-8, CR", text_of("# energy mu i0 it\r", ROW.replace("\n", "\r"), "utf-8")
    yield "Shift_JIS", text_of(HEADER_SJIS, ROW, "cp932")
    yield "gzip of UTF-8, LF", gzip.compress(lf, compresslevel=6)


def seconds(data):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        try:
            velmora.Measurement(data)
        except ValueError:
            pass
        best = min(best, time.perf_counter() - start)
    return best


def main():
    if not hasattr(velmora, "Measurement"):
        print("bench_entry: velmora.Measurement is not available; skipped")
        return
    print(f"measurement entry, {SIZE / 1e6:.0f} MB of text per case (MB/s of uncompressed text)")
    for name, data in cases():
        elapsed = seconds(data)
        print(f"  {name:<20} {SIZE / elapsed / 1e6:8.0f} MB/s   ({elapsed * 1e3:.0f} ms)")


if __name__ == "__main__":
    main()
