"""Larch's side of the benchmarks that compare against it.

Larch is not a dependency: it is used when this interpreter can import it, or
through the interpreter named by VELMORA_LARCH_PYTHON (for example a separate
virtual environment with xraylarch installed).
"""

import json
import os
import subprocess
import sys


def larch_interpreter():
    """The Python that has Larch, or None."""
    named = os.environ.get("VELMORA_LARCH_PYTHON")
    if named:
        return named
    try:
        import larch  # noqa: F401
    except ImportError:
        return None
    return sys.executable


def larch_seconds(timer, repeats, paths):
    """Runs the timer script in Larch's interpreter over the paths and returns
    what it printed last, parsed as JSON; None without Larch."""
    python = larch_interpreter()
    if python is None:
        return None
    run = subprocess.run([python, "-c", timer, str(repeats), *map(str, paths)],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout.strip().splitlines()[-1])
