"""velmora loads no network stack, logging library or linear-algebra runtime."""

import sys

import pytest

from conftest import DATA_DIR, SHARED_DATA_DIR

sys.path.insert(0, str(DATA_DIR.parent / "wheel"))
import forbidden_libraries  # noqa: E402


def test_importing_and_reading_files_maps_no_forbidden_library(tmp_path):
    data_dirs = [DATA_DIR] + ([SHARED_DATA_DIR] if SHARED_DATA_DIR.exists() else [])
    mapped = forbidden_libraries.mapped_by_velmora(sys.executable, data_dirs, cwd=tmp_path)
    assert any("_core" in path for path in mapped), mapped
    assert forbidden_libraries.forbidden(mapped) == []


@pytest.mark.parametrize("path, what", [
    ("/usr/lib/x86_64-linux-gnu/libcurl-gnutls.so.4.8.0", "curl"),
    ("/usr/lib/x86_64-linux-gnu/libcrypto.so.3", "OpenSSL"),
    ("/usr/lib/x86_64-linux-gnu/libgssapi_krb5.so.2.2", "Kerberos"),
    ("/usr/lib/x86_64-linux-gnu/libhdf5_serial.so.103.3.0", "shared HDF5"),
    ("velmora.libs/libglog-6b5d4f4e.so.1.0.0", "glog"),
    ("velmora.libs/libcholmod-2d6f1e9a.so.3.0.14", "SuiteSparse"),
    ("velmora.libs/libicudata-5f572a05.so.72.1", "ICU"),
    ("/usr/lib/x86_64-linux-gnu/libcrypt.so.1.1.0", None),
    ("/usr/lib/x86_64-linux-gnu/libfftw3.so.3.6.10", None),
    ("velmora.libs/libsimdjson-3f2c1b0a.so.14.0.0", None),
    ("/usr/lib/x86_64-linux-gnu/libz.so.1.2.13", None),
])
def test_library_file_names(path, what):
    assert forbidden_libraries.forbidden([path]) == ([(what, path.rsplit("/", 1)[-1])] if what else [])
