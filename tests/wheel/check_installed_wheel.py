"""Check that an installed velmora wheel is self-contained.

Usage: check_installed_wheel.py WHEEL PYTHON

PYTHON is the interpreter of an environment into which WHEEL was installed.
Every shared library that velmora._core and the HDF5 reader executable
beside it load (as `ldd` resolves them) must either be one that the wheel's manylinux policy lets it take from the system
(glibc's libraries, libstdc++, libgcc_s and the like) or come from the
wheel's own velmora.libs/ directory. Nor may importing velmora and reading
the test files map any library of forbidden_libraries.py into the process.
The reader must carry HDF5 1.14.5 or later; the version it was built with
is printed. Exits non-zero, naming the offenders, otherwise.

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

READER = "velmora-hdf5-reader"
MINIMUM_HDF5 = (1, 14, 5)
# The library's own version banner, compiled into every program that links it.
HDF5_BANNER = re.compile(rb"HDF5 library version: (\d+)\.(\d+)\.(\d+)")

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


def hdf5_version(reader):
    """(major, minor, release) of the HDF5 compiled into the reader, or None."""
    match = HDF5_BANNER.search(reader.read_bytes())
    return tuple(int(part) for part in match.groups()) if match else None


def main(wheel, python):
    allowed = policy_libraries(wheel)
    extension = installed_extension(python)
    reader = extension.parent / READER
    bundle = (extension.parent.parent / "velmora.libs").resolve()
    bundled, system, faults = [], [], []
    if not os.access(reader, os.X_OK):
        sys.exit(f"the wheel installed no executable {reader}")
    for binary in (extension, reader):
        for name, target in loaded_libraries(binary):
            if ALWAYS_PRESENT.match(name) or name in allowed:
                system.append(name)
            elif target is None:
                faults.append(f"{binary.name}: {name}: not found")
            elif bundle in Path(target).resolve().parents:
                bundled.append(Path(target).name)
            else:
                faults.append(f"{binary.name}: {name} => {target}")
    bundled, system = sorted(set(bundled)), sorted(set(system))
    version = hdf5_version(reader)
    print(f"velmora._core: {extension}")
    print(f"{READER}: HDF5 {'.'.join(map(str, version)) if version else 'version not found'}")
    if version is None or version < MINIMUM_HDF5:
        faults.append(f"{READER}: HDF5 {version} is older than {'.'.join(map(str, MINIMUM_HDF5))}")
    print(f"from velmora.libs ({len(bundled)}): {' '.join(bundled)}")
    print(f"from the system ({len(system)}): {' '.join(system)}")
    status = 0
    if faults:
        print("loaded from outside the wheel, or too old:\n  " + "\n  ".join(faults), file=sys.stderr)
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
