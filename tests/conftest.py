"""Shared fixtures: real spectra from tests/data and the shared test-data folder."""

from pathlib import Path

import numpy as np
import pytest

DATA_DIR = Path(__file__).parent / "data"
SHARED_DATA_DIR = Path(__file__).resolve().parents[2] / "shared" / "testdata"


def read_xdi(path):
    """Energy and mu (transmission) of an XDI file: the energy column and the
    'mutrans' column, or ln(i0/itrans) when only intensities are given."""
    names = {}
    rows = []
    for line in Path(path).read_text().splitlines():
        if line.startswith("#"):
            text = line[1:].strip()
            if text.lower().startswith("column."):
                key, _, value = text.partition(":")
                names[value.split()[0].lower()] = int(key.split(".")[1]) - 1
            continue
        if line.strip():
            rows.append([float(x) for x in line.split()])
    table = np.array(rows)
    energy = table[:, names["energy"]]
    if "mutrans" in names:
        mu = table[:, names["mutrans"]]
    else:
        mu = np.log(table[:, names["i0"]] / table[:, names["itrans"]])
    return energy, mu


@pytest.fixture
def xdi():
    """Loader of a spectrum shipped in tests/data by file stem."""
    return lambda stem: read_xdi(DATA_DIR / f"{stem}.xdi")


@pytest.fixture
def shared_file():
    """Reader of a file's bytes from the shared test-data folder (its licences
    keep it out of the repository); skips the test when the folder is absent."""
    def read(relative):
        path = SHARED_DATA_DIR / relative
        if not path.exists():
            pytest.skip("shared test data not available")
        return path.read_bytes()
    return read
