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
    # A first row one column wider than any table may be.
    "65537-column first row": (
        "b'# a table\\n' + b'1 ' * 65537 + b'\\n'",
        r"Numeric table exceeds the 65536-column limit",
    ),
}


@pytest.mark.parametrize("case", list(CASES))
def test_budget_holds_with_bounded_memory(case):
    build, expected = CASES[case]
    child = subprocess.run(
        [sys.executable, "-c", CHILD.format(build=build)], capture_output=True, text=True, timeout=600
    )
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout.strip().splitlines()[-1])
    assert report["message"] is not None, "the input was read instead of refused"
    assert re.search(expected, report["message"]), report["message"]
    assert report["peak_mib"] < RSS_CEILING_MIB, f"peak {report['peak_mib']:.0f} MiB"
