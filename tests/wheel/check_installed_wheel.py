"""Check that an installed velmora wheel is self-contained.

Usage: check_installed_wheel.py WHEEL PYTHON

PYTHON is the interpreter of an environment into which WHEEL was installed.
Every shared library that velmora._core loads (as `ldd` resolves it) must
either be one that the wheel's manylinux policy lets it take from the system
(glibc's libraries, libstdc++, libgcc_s and the like) or come from the
wheel's own velmora.libs/ directory. Nor may importing velmora and reading
the test files map any library of forbidden_libraries.py into the process.
Exits non-zero, naming the offenders, otherwise.

Run it with an interpreter that has auditwheel installed: the allowed system
libraries are read from auditwheel's own policy table, so they are the ones
the repair step used.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
from importlib import resources
from pathlib import Path

from forbidden_libraries import forbidden, mapped_by_velmora

REPOSITORY = Path(__file__).resolve().parents[2]
DATA_DIRS = [REPOSITORY / "tests" / "data", REPOSITORY.parent / "shared" / "testdata"]

# Present in every process without being a library the wheel could carry:
# the kernel's virtual DSO and glibc's dynamic loader.
ALWAYS_PRESENT = re.compile(r"^(linux-vdso\.so\.\d+|/lib(64)?/ld-linux-x86-64\.so\.\d+)$")

LDD_LINE = re.compile(r"^\s*(\S+)(?: => (\S+|not found))?(?: \(0x[0-9a-f]+\))?\s*$")


def policy_libraries(wheel):
    """Sonames the wheel's manylinux platform tag allows from the system."""
    match = re.search(r"-(manylinux_\d+_\d+)_x86_64\.whl$", Path(wheel).name)
    if not match:
        sys.exit(f"{wheel}: not a manylinux x86_64 wheel")
    table = resources.files("auditwheel.policy").joinpath("manylinux-policy.json")
    for policy in json.loads(table.read_text()):
        if policy["name"] == match.group(1):
            return set(policy["lib_whitelist"])
    sys.exit(f"{wheel}: auditwheel knows no policy {match.group(1)}")


def installed_extension(python):
    """Path of velmora._core as imported by PYTHON, from outside any source tree."""
    with tempfile.TemporaryDirectory() as cwd:
        run = subprocess.run(
            [os.path.abspath(python), "-c",
             "import sys, velmora._core as c; print(sys.prefix); print(c.__file__)"],
            cwd=cwd, capture_output=True, text=True,
        )
    if run.returncode != 0:
        sys.exit(f"{python} cannot import velmora._core:\n{run.stderr}")
    prefix, extension = (Path(line).resolve() for line in run.stdout.splitlines()[:2])
    if prefix not in extension.parents:
        sys.exit(f"velmora._core was imported from {extension}, not from the environment {prefix}")
    return extension


def loaded_libraries(extension):
    """(name, resolved path or None) for every library ldd lists."""
    listing = subprocess.run(["ldd", str(extension)], capture_output=True, text=True, check=True).stdout
    libraries = []
    for line in listing.splitlines():
        match = LDD_LINE.match(line)
        if not match:
            sys.exit(f"unexpected ldd output: {line!r}")
        name, target = match.groups()
        libraries.append((name, None if target == "not found" else target))
    return libraries


def main(wheel, python):
    allowed = policy_libraries(wheel)
    extension = installed_extension(python)
    bundle = (extension.parent.parent / "velmora.libs").resolve()
    bundled, system, faults = [], [], []
    for name, target in loaded_libraries(extension):
        if ALWAYS_PRESENT.match(name) or name in allowed:
            system.append(name)
        elif target is None:
            faults.append(f"{name}: not found")
        elif bundle in Path(target).resolve().parents:
            bundled.append(Path(target).name)
        else:
            faults.append(f"{name} => {target}")
    print(f"velmora._core: {extension}")
    print(f"from velmora.libs ({len(bundled)}): {' '.join(sorted(bundled))}")
    print(f"from the system ({len(system)}): {' '.join(sorted(system))}")
    status = 0
    if faults:
        print("loaded from outside the wheel:\n  " + "\n  ".join(faults), file=sys.stderr)
        status = 1
    with tempfile.TemporaryDirectory() as cwd:
        mapped = mapped_by_velmora(python, [d for d in DATA_DIRS if d.exists()], cwd=cwd)
    found = forbidden(mapped)
    print(f"mapped by velmora after reading the test files: {len(mapped)}")
    if found:
        print("forbidden libraries mapped:\n  " + "\n  ".join(f"{name} ({what})" for what, name in found),
              file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
