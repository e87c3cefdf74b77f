"""Sorts what the HDF5 fuzzer found.

The HDF5 library has faults of its own on damaged files that velmora cannot
fix: a report whose innermost frame outside the sanitizer runtime lies in the
library (or in the szip decoder it calls) is listed and accepted. Any other
report is a fault of ours and fails the run. A finding that does not fail
again on its own (the library keeps state between inputs) is listed for a
look by hand.

usage: triage_hdf5.py HARNESS FINDINGS_DIR
"""

import pathlib
import re
import subprocess
import sys

FRAME = re.compile(r"^\s+#\d+ 0x[0-9a-f]+ (?:in )?(.*)$")
# Frames of the sanitizer and fuzzer runtimes and of the copy and allocation
# routines, which only carry the fault to where it is seen.
RUNTIME = (
    "__asan", "__lsan", "__ubsan", "__sanitizer", "__interceptor_", "__mem", "__str", "fuzzer::",
    "malloc", "calloc", "realloc", "free", "strdup", "strndup", "memcpy", "memmove", "memset",
    "operator new", "operator delete",
)


# The library is linked statically, so its frames carry the harness's name,
# "H5F__super_read (fuzz_hdf5+0x...)": they are told by the library's naming
# (H5open, H5Fopen, H5F_open, H5F__super_read, H5_init_library), by its source
# files (.../H5Fsuper.c:123) or, for a shared build, by the library's file.
# szip decoding (libaec) is reached only through the library's filter.
LIBRARY_SYMBOL = re.compile(r"^(?:H5[A-Z0-9]*(?:_|[a-z])|aec_|SZ_)")
LIBRARY_SOURCE = re.compile(r"[ /]H5\w*\.c:\d+")
LIBRARY_FILE = re.compile(r"/libhdf5[\w.-]*\.so|/libsz\.so|/libaec\.so")


def in_library(frame):
    """Whether a symbolised frame (text after "in ") lies in the HDF5 library."""
    return bool(LIBRARY_SYMBOL.match(frame) or LIBRARY_SOURCE.search(frame) or LIBRARY_FILE.search(frame))


def innermost_frame(report):
    for line in report.splitlines():
        match = FRAME.match(line)
        if not match:
            continue
        frame = match.group(1).strip()
        # The C library's own frames (a copy routine, the signal trampoline
        # of a timeout) and frames without a symbol (where a timeout
        # interrupted a static binary) only lead to the frame that matters.
        if not frame.startswith(RUNTIME + ("(",)) and "/libc.so" not in frame:
            return frame
    return None


def main(harness, findings):
    faults = []
    for artifact in sorted(pathlib.Path(findings).glob("*")):
        run = subprocess.run(
            [harness, "-timeout=10", "-rss_limit_mb=2048", "-malloc_limit_mb=1024", str(artifact)],
            capture_output=True,
            text=True,
            errors="replace",
            env={"ASAN_OPTIONS": "detect_leaks=0", "PATH": "/usr/bin:/bin"},
        )
        if run.returncode == 0:
            print(f"not reproduced alone: {artifact.name}")
            continue
        frame = innermost_frame(run.stderr)
        if frame is not None and in_library(frame):
            print(f"inside the HDF5 library: {artifact.name}: {frame}")
            continue
        faults.append(artifact)
        print(f"FAULT: {artifact.name}: {frame}")
        print(run.stderr[-4000:])
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
