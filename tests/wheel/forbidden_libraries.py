"""Shared libraries that velmora must neither bundle nor load.

velmora reads files from memory and fits with a dense solver: it needs no
network stack (HDF5's S3 driver brought curl, TLS, Kerberos, LDAP and SSH),
no glog or gflags, no BLAS, LAPACK, Fortran runtime or sparse solvers (a
packaged Ceres brought those), and no ICU (its own Unicode tables suffice). HDF5 and Ceres themselves are linked
statically, so a shared libhdf5 or libceres means the system's was taken.

Used by describe_wheel.py (the wheel's files), check_installed_wheel.py and
the test suite (the mappings of a process that imported velmora and read
files).
"""

import re
import subprocess
from pathlib import Path

FORBIDDEN = {
    "curl": r"libcurl",
    "OpenSSL": r"lib(ssl|crypto)",
    "GnuTLS": r"libgnutls",
    "Kerberos": r"lib(krb5|krb5support|k5crypto|gssapi_krb5|com_err)",
    "LDAP": r"lib(ldap|lber)",
    "SSH": r"libssh2?",
    "glog": r"libglog",
    "gflags": r"libgflags",
    "LAPACK": r"liblapack",
    "BLAS": r"lib(blas|cblas|openblas)",
    "ATLAS": r"libatlas",
    "gfortran": r"lib(gfortran|quadmath)",
    "SuiteSparse": r"lib(cholmod|spqr|cxsparse|umfpack|amd|camd|colamd|ccolamd|suitesparseconfig)",
    "METIS": r"libmetis",
    "ICU": r"libicu(?:uc|data|i18n|io|tu|test)",
    "shared HDF5": r"libhdf5",
    "shared Ceres": r"libceres",
}

# A library's file name: the stem, then ".so" or auditwheel's "-<hash>.so".
_PATTERNS = {what: re.compile(rf"^(?:{stem})(?:[_-][\w.-]*)?\.so(?:\.[\d.]+)?$")
             for what, stem in FORBIDDEN.items()}


def forbidden(paths):
    """(what, file name) for each path whose file name is a forbidden library."""
    found = []
    for path in paths:
        name = Path(path).name
        for what, pattern in _PATTERNS.items():
            if pattern.match(name):
                found.append((what, name))
    return sorted(set(found))


# Imports velmora, reads every file given, then prints the files that velmora
# added to the process's mappings: numpy, imported first, carries its own
# BLAS and Fortran runtime, which are not velmora's.
_READ_AND_LIST = """
import sys
from pathlib import Path

def mapped():
    with open("/proc/self/maps") as maps:
        return {fields[5] for fields in map(str.split, maps) if len(fields) >= 6 and fields[5].startswith("/")}

import numpy
before = mapped()
import velmora
for root in sys.argv[1:]:
    for path in sorted(Path(root).rglob("*")):
        if path.is_file():
            try:
                velmora.Measurement(path.read_bytes())
            except Exception:
                pass
print("\\n".join(sorted(mapped() - before)))
"""


def mapped_by_velmora(python, data_dirs, cwd=None):
    """Files that importing velmora and reading DATA_DIRS mapped into PYTHON's process."""
    run = subprocess.run([str(python), "-c", _READ_AND_LIST, *map(str, data_dirs)],
                         capture_output=True, text=True, cwd=cwd)
    if run.returncode != 0:
        raise RuntimeError(f"{python} could not import velmora and read files:\n{run.stderr}")
    return run.stdout.split()
