"""Hostile sizes stop at their budgets with the specified error and bounded memory.

Each case runs in a child interpreter that builds its input, reads it with
velmora.Measurement and reports the error text and its own peak resident
memory, so one case's allocations cannot hide or inflate another's.
"""

import json
import re
import subprocess
import sys
import textwrap

import pytest

# Ceiling for the child's peak resident memory: about six times the largest
# input any case builds (256 MiB), with the interpreter and NumPy on top.
RSS_CEILING_MIB = 1536

CHILD = textwrap.dedent(
    """
    import gzip, json, resource, sys, zlib
    import velmora
    data = {build}
    try:
        velmora.Measurement(data)
        message = None
    except ValueError as error:
        message = str(error)
    del data
    peak_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({{"message": message, "peak_mib": peak_mib}}))
    """
)

LIMIT = 1 << 28

CASES = {
    # Exactly the input budget is accepted (and then refused as binary text);
    # one byte more is refused before anything is decoded.
    "input at the limit": (
        f"bytes({LIMIT})",
        r"^Unrecognized binary file \(NUL bytes in text\)$",
    ),
    "input over the limit": (
        f"bytes({LIMIT + 1})",
        r"^Measurement exceeds the 256 MiB input limit$",
    ),
    # A few hundred kilobytes that expand past the budget.
    "gzip bomb": (
        f"gzip.compress(bytes({LIMIT + 1}), compresslevel=9)",
        r"^Measurement exceeds the 256 MiB gzip expansion limit$",
    ),
    # A large preamble copied into millions of tiny scan sections.
    "spec preamble amplification": (
        "(b'#F big\\n#C ' + b'x' * (64 << 20) + b'\\n' + b''.join(b'#S %d s\\n#L a b\\n1 2\\n' % i for i in range(1, 8000)))",
        r"repeated header text exceeds the 256 MiB limit",
    ),
    # One large group named again and again in the project's group order.
    "athena group order repeats": (
        "b'{\"_____order\": [' + b','.join([b'\"g\"'] * 400) + b'], \"g\": {\"args\": {\"label\": \"'"
        " + b'x' * (1 << 20) + b'\"}, \"x\": [], \"y\": []}}'",
        r"^Athena: repeated project text exceeds the 256 MiB limit$",
    ),
    # A 1 MiB session header that every one of 300 groups would repeat.
    "larix header copies": (
        "b'##LARIX: 1.0 Larch Session File\\n##' + b'h' * (1 << 20) + b'\\n##<Symbols: count=300>\\n'"
        " + b''.join(b'<:g%d:>\\n{\"__class__\": \"Group\"}\\n' % i for i in range(300)) + b'##</Symbols>\\n'",
        r"^Larix format: repeated session header exceeds the 256 MiB limit$",
    ),
    # One record that a million one-value continuation lines would widen
    # past the column cap.
    "srs million continuation lines": (
        "b'&SRS\\n&END\\n1 2 3 4 5 6\\n' + b'7\\n' * 1_000_000",
        r"^Numeric table exceeds the 65536-column limit$",
    ),
    # A first row one column wider than any table may be.
    "65537-column first row": (
        "b'# a table\\n' + b'1 ' * 65537 + b'\\n'",
        r"Numeric table exceeds the 65536-column limit",
    ),
}


def assert_refused_within_ceiling(build, expected):
    child = subprocess.run(
        [sys.executable, "-c", CHILD.format(build=build)], capture_output=True, text=True, timeout=600
    )
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout.strip().splitlines()[-1])
    assert report["message"] is not None, "the input was read instead of refused"
    assert re.search(expected, report["message"]), report["message"]
    assert report["peak_mib"] < RSS_CEILING_MIB, f"peak {report['peak_mib']:.0f} MiB"


@pytest.mark.parametrize("case", list(CASES))
def test_budget_holds_with_bounded_memory(case):
    assert_refused_within_ceiling(*CASES[case])


def test_hdf5_links_to_one_annotated_dataset_stop_at_the_metadata_budget(tmp_path):
    # A 640 KiB file: one dataset with a 60,000-byte attribute, reachable
    # under 6000 names. Every name is a dataset of its own to the reader, so
    # the attribute text would be kept 6000 times (about 343 MiB).
    h5py = pytest.importorskip("h5py")
    import numpy as np

    path = tmp_path / "links.h5"
    with h5py.File(path, "w") as f:
        dataset = f.create_dataset("d", data=np.arange(2.0))
        dataset.attrs["note"] = np.bytes_(b"x" * 60000)
        for i in range(6000):
            f[f"l{i}"] = dataset
    assert_refused_within_ceiling(
        f"open({str(path)!r}, 'rb').read()",
        r"^HDF5 paths and attribute texts exceed the 256 MiB metadata limit$",
    )


# Inputs at the full input budget that are read (or refused) whole: the read
# must stay under READ_CEILING_MIB and the document text under
# DOCUMENT_CEILING_MIB, with the 256 MiB input itself held throughout.
READ_CEILING_MIB = 1536
DOCUMENT_CEILING_MIB = 2560

READ_CHILD = textwrap.dedent(
    """
    import json, resource, sys
    import velmora
    data = {build}
    assert len(data) <= 1 << 28
    def peak_mib():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    try:
        measurement = velmora.Measurement(data)
        read_peak = peak_mib()
        document = measurement.document_json()
        # Too large to load again here: the values are counted in the text.
        outcome = {{"start": document[:40], "ones": document.count("1.0,") + 1, "twos": document.count("2.0,") + 1}}
    except ValueError as error:
        read_peak = peak_mib()
        outcome = {{"message": str(error)}}
    print(json.dumps({{"outcome": outcome, "read_peak_mib": read_peak, "document_peak_mib": peak_mib()}}))
    """
)

# A SPEC preamble (file, epoch, date and motor name lines), a scan of one
# row and the heading of a second scan that the rows fill.
SPEC_HEAD = b"#F scans.dat\n#E 1700000000\n#D Mon Jan 01 00:00:00 2024\n#O0 th tth chi phi\n#S 1 a\n1 2\n#S 2 b\n"
SPEC_ROWS = ((1 << 28) - 2 * len(SPEC_HEAD)) // 4

FULL_SIZE_CASES = {
    # Empty lines cost nothing per line.
    "256 MiB of line feeds": ("b'\\n' * (1 << 28)", {"message": "text: no numeric data table"}),
    # 67 M rows of two values: the 134 M values (1 GiB as doubles) are the
    # read's only large allocation.
    "2^28 bytes of '1 2' rows": (
        "b'1 2\\n' * (1 << 26)",
        {"start": '{"format":"text","scans":[{"id":"scan_1"', "ones": 1 << 26, "twos": 1 << 26},
    ),
    # Lines ending in lone carriage returns are read where they stand, cut at
    # them, not copied with line feeds next to the values.
    "2^28 bytes of '1 2' rows ending in carriage returns": (
        "b'1 2\\r' * (1 << 26)",
        {"start": '{"format":"text","scans":[{"id":"scan_1"', "ones": 1 << 26, "twos": 1 << 26},
    ),
    # A comment after every row: the row comments are found again in the text
    # for the metadata, not kept row by row.
    "2^28 bytes of '1 2#x' rows": (
        "b'1 2#x\\n' * ((1 << 28) // 6)",
        {"start": '{"format":"text","scans":[{"id":"scan_1"', "ones": (1 << 28) // 6, "twos": (1 << 28) // 6},
    ),
    # A large section after a one-row scan and no preamble is read where it
    # stands in the text, not copied.
    "a one-row scan, then 2^28 bytes of rows": (
        "b'#S 1 a\\n1 2\\n#S 2 b\\n' + b'1 2\\n' * (((1 << 28) - 20) // 4)",
        {"start": '{"format":"spec","scans":[{"id":"1 a","l', "ones": ((1 << 28) - 20) // 4, "twos": ((1 << 28) - 20) // 4},
    ),
    # Every section is read behind the preamble where both stand in the
    # text: neither a section after a preamble nor a first section (read
    # behind an empty one) is copied. The text leaves room in the input
    # budget for the preamble read again before the second section.
    "a preamble, a one-row scan, then nearly 2^28 bytes of rows": (
        f"{SPEC_HEAD!r} + b'1 2\\n' * {SPEC_ROWS}",
        {"start": '{"format":"spec","scans":[{"id":"1 a","l', "ones": SPEC_ROWS, "twos": SPEC_ROWS},
    ),
    "the same, every line ending in a carriage return": (
        f"({SPEC_HEAD!r} + b'1 2\\n' * {SPEC_ROWS}).replace(b'\\n', b'\\r')",
        {"start": '{"format":"spec","scans":[{"id":"1 a","l', "ones": SPEC_ROWS, "twos": SPEC_ROWS},
    ),
    "2^28 bytes of rows in a first scan, then a one-row scan": (
        "b'#S 1 a\\n' + b'1 2\\n' * (((1 << 28) - 18) // 4) + b'#S 2 b\\n1 2\\n'",
        {"start": '{"format":"spec","scans":[{"id":"1 a","l', "ones": ((1 << 28) - 18) // 4, "twos": ((1 << 28) - 18) // 4},
    ),
    # Comment lines after the rows cost about eight times their text as the
    # "body_comments" list, and a header line a map entry: both stop at the
    # metadata budget before the list or the map outgrows it.
    "one row, then 134 M '#' lines": (
        "b'1 2\\n' + b'#\\n' * (((1 << 28) - 4) // 2)",
        {"message": "text: header and comment metadata exceed the 256 MiB limit"},
    ),
    "one row, then 67 M '# c' lines": (
        "b'1 2\\n' + b'# c\\n' * (((1 << 28) - 4) // 4)",
        {"message": "text: header and comment metadata exceed the 256 MiB limit"},
    ),
    "20 M distinct header keys, then one row": (
        "(lambda n: b''.join([*(b''.join(b'#k%08d:v\\n' % i for i in range(j, min(j + 65536, n)))"
        " for j in range(0, n, 65536)), b'1 2\\n']))(((1 << 28) - 4) // 13)",
        {"message": "text: header and comment metadata exceed the 256 MiB limit"},
    ),
    # Millions of groups named and never filled stop at the bookkeeping budget.
    "256 MiB of $old_group statements": (
        "(lambda head, unit: head + unit * (((1 << 28) - len(head)) // len(unit)))"
        "(b'# Athena project file -- Demeter version 0.9.26\\n', b\"$old_group = 'g';\\n\")",
        {"message": "Athena: repeated project text exceeds the 256 MiB limit"},
    ),
}


@pytest.mark.memory
@pytest.mark.parametrize("case", list(FULL_SIZE_CASES))
def test_full_size_text_reads_in_bounded_memory(case):
    build, expected = FULL_SIZE_CASES[case]
    child = subprocess.run(
        [sys.executable, "-c", READ_CHILD.format(build=build)], capture_output=True, text=True, timeout=600
    )
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout.strip().splitlines()[-1])
    assert report["outcome"] == expected
    assert report["read_peak_mib"] < READ_CEILING_MIB, f"read peak {report['read_peak_mib']:.0f} MiB"
    assert report["document_peak_mib"] < DOCUMENT_CEILING_MIB, f"document peak {report['document_peak_mib']:.0f} MiB"
