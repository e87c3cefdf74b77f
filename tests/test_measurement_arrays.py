"""Measurement.arrays and Measurement.spectrum: a scan as energy/signal arrays or as a
Spectrum, by its single detected mapping or a JSON selection."""

import json
import math

import numpy as np
import pytest

from conftest import SHARED_DATA_DIR
from velmora import Measurement, Spectrum


def ssrl_binary(labels, rows, first_line=b"SSRL synthetic scan"):
    """An SSRL binary file: an 800-byte header whose dimension record holds the point and
    column counts, free 20-byte labels and little-endian float32 samples."""
    cols, pts = len(labels), len(rows)
    header = bytearray(800)
    header[: len(first_line) + 1] = first_line + b"\n"
    header[80:120] = f"{pts} {cols}".encode().ljust(40)
    labels_block = b"".join(label.encode().ljust(20, b"\0") for label in labels)
    samples = np.asarray(rows, dtype="<f4").reshape(pts, cols).tobytes()
    return bytes(header) + bytes(8 * cols) + labels_block + bytes(16) + samples


def measurement(labels, rows):
    return Measurement(ssrl_binary(labels, rows))


def f32(values):
    return np.asarray(values, dtype=np.float32).astype(np.float64)


TRANSMISSION = {"kind": "transmission", "incident": "i0", "transmitted": "it"}
ROWS = [[8000.0, 10.0, 5.0, 1.0], [8001.0, 10.0, 4.0, 2.0], [8002.0, 10.0, 2.0, 3.0]]


def selection(signal, energy_column="energy", energy=None):
    text = {"energy_column": energy_column, "signal": signal}
    if energy is not None:
        text["energy"] = energy
    return json.dumps(text)


# --- the detected mapping ---------------------------------------------------------------


def test_single_detected_mapping_is_used():
    m = measurement(["energy", "i0", "it"], [row[:3] for row in ROWS])
    energy, signal = m.arrays()
    assert energy.dtype == np.float64 and energy.ndim == 1 and energy.flags.writeable
    np.testing.assert_array_equal(energy, [8000.0, 8001.0, 8002.0])
    np.testing.assert_allclose(signal, np.log([2.0, 2.5, 5.0]), rtol=1e-15)


@pytest.mark.parametrize("labels, count", [(["energy", "i0", "it", "if"], 2), (["energy", "I0", "I0", "x"], 0)])
def test_not_exactly_one_detected_mapping(labels, count):
    m = measurement(labels, ROWS)
    for method in (m.arrays, m.spectrum):
        with pytest.raises(ValueError) as caught:
            method()
        assert str(caught.value) == (
            f"Scan 'scan_1': select an explicit energy/signal mapping ({count} detected choices)")


def test_results_are_independent_of_the_document_and_of_each_other():
    m = measurement(["energy", "i0", "it"], [row[:3] for row in ROWS])
    energy, _ = m.arrays()
    energy[:] = 0.0
    again, _ = m.arrays()
    np.testing.assert_array_equal(again, [8000.0, 8001.0, 8002.0])
    assert not np.shares_memory(energy, again)


# --- selections -----------------------------------------------------------------------------


def test_columns_by_name_and_by_index():
    m = measurement(["energy", "I0", "I0", "it"], ROWS)
    with pytest.raises(ValueError, match=r"^Scan 'scan_1': column name \"I0\" is ambiguous; "
                                         r"use a zero-based index$"):
        m.arrays(0, selection({"kind": "transmission", "incident": "I0", "transmitted": "it"}, energy={"kind": "ev"}))
    for incident, i0 in ((1, 10.0), (2, np.array([5.0, 4.0, 2.0]))):
        _, signal = m.arrays(0, selection({"kind": "transmission", "incident": incident, "transmitted": 3},
                                          energy={"kind": "ev"}))
        np.testing.assert_allclose(signal, np.log(i0 / np.array([1.0, 2.0, 3.0])), rtol=1e-15)
    with pytest.raises(ValueError, match=r"^Scan 'scan_1': no column named \"i0\"; inspect scan.columns$"):
        m.arrays(0, selection(TRANSMISSION, energy={"kind": "ev"}))


@pytest.mark.parametrize("signal, message", [
    ({"kind": "direct", "column": 0}, "Axis, detector and monitor roles must use distinct columns"),
    ({"kind": "ratio", "detectors": [2, 2], "incident": 1}, "Axis, detector and monitor roles must use distinct columns"),
    # a selection's columns are looked up first, so here the range is reported
    ({"kind": "ratio", "detectors": [9, 9], "incident": 1}, "Scan 'scan_1': column 9 is out of range"),
    ({"kind": "ratio", "detectors": [2], "incident": 9}, "Scan 'scan_1': column 9 is out of range"),
    ({"kind": "ratio", "detectors": [], "incident": 1}, "Select at least one detector"),
])
def test_role_checks(signal, message):
    m = measurement(["energy", "i0", "if", "x"], ROWS)
    with pytest.raises(ValueError) as caught:
        m.arrays(0, selection(signal, energy_column=0, energy={"kind": "ev"}))
    assert str(caught.value) == message


@pytest.mark.parametrize("row, message", [
    ([8001.0, 10.0, 0.0], "Scan 'scan_1', row 2: transmission requires nonzero intensities with the same sign"),
    ([8001.0, 10.0, math.nan], "Scan 'scan_1', row 2: column 2 is not finite"),
    ([math.nan, 10.0, 1.0], "Scan 'scan_1', row 2: energy must be positive and finite"),
    ([0.0, 10.0, 1.0], "Scan 'scan_1', row 2: energy must be positive and finite"),
])
def test_row_failures_name_the_row(row, message):
    m = measurement(["energy", "i0", "it"], [[8000.0, 10.0, 1.0], row])
    with pytest.raises(ValueError) as caught:
        m.arrays(0, selection(TRANSMISSION, energy={"kind": "ev"}))
    assert str(caught.value) == message


@pytest.mark.parametrize("energy, expected", [
    ({"kind": "kev"}, f32([7.1, 7.2]) * 1000.0),
    ({"kind": "offset_ev", "offset_ev": 8979}, f32([7.1, 7.2]) + 8979.0),
    (["offset_ev", 8979.5], f32([7.1, 7.2]) + 8979.5),
])
def test_energy_conversions(energy, expected):
    m = measurement(["mono", "i0", "it"], [[7.1, 2.0, 1.0], [7.2, 2.0, 1.0]])
    energies, _ = m.arrays(0, selection(TRANSMISSION, energy_column="mono", energy=energy))
    np.testing.assert_array_equal(energies, expected)


@pytest.mark.parametrize("x, degrees_per_unit, ok", [
    (45.0, 2.0, True), (45.0, 2.0000000022, False), (0.0, 2.0, False)])
def test_bragg_angle_limits(x, degrees_per_unit, ok):
    m = measurement(["theta", "i0", "it"], [[10.0, 2.0, 1.0], [x, 2.0, 1.0]])
    text = selection(TRANSMISSION, energy_column="theta",
                     energy={"kind": "bragg", "d_spacing": 3.1356, "degrees_per_unit": degrees_per_unit})
    if ok:
        energies, _ = m.arrays(0, text)
        assert energies[1] == pytest.approx(12398.419843320025 / (2 * 3.1356), rel=1e-15)
    else:
        with pytest.raises(ValueError, match=r"^Scan 'scan_1', row 2: invalid crystal spacing or Bragg angle$"):
            m.arrays(0, text)


def test_missing_conversion_without_candidates_or_units():
    m = measurement(["mono", "i0", "it"], [[7.1, 2.0, 1.0]])
    with pytest.raises(ValueError) as caught:
        m.arrays(0, selection(TRANSMISSION, energy_column="mono"))
    assert str(caught.value) == ("Scan 'scan_1': column 0 has no supported energy calibration; "
                                 "specify energy_unit or an explicit energy conversion")


def test_descending_energies_stay_in_arrays_and_are_sorted_in_the_spectrum(xdi):
    energy, mu = xdi("cu_metal_rt")
    energy, mu = f32(energy), f32(mu)
    m = measurement(["energy", "mu", "x"], np.column_stack([energy, mu, np.zeros_like(mu)])[::-1])
    energies, signals = m.arrays()
    np.testing.assert_array_equal(energies, energy[::-1])
    np.testing.assert_array_equal(signals, mu[::-1])

    spectrum = m.spectrum()
    assert type(spectrum) is Spectrum and spectrum.e0() is None
    reference = Spectrum(energy, mu)
    spectrum.normalize()
    reference.normalize()
    assert spectrum.e0() == reference.e0()
    np.testing.assert_array_equal(spectrum.norm(), reference.norm())


# --- argument handling and the order of checks ------------------------------------------


def test_selection_is_read_before_the_scan_index():
    m = measurement(["energy", "i0", "it"], [row[:3] for row in ROWS])
    with pytest.raises(ValueError, match=r"^unexpected end of input, expected a string key or `}` at line 1 column 1$"):
        m.arrays(5, "{")
    with pytest.raises(IndexError, match="^Scan index out of range$"):
        m.arrays(5)
    with pytest.raises(IndexError, match="^Scan index out of range$"):
        m.spectrum(1, selection(TRANSMISSION))
    with pytest.raises(ValueError, match=r"^unexpected end of input, expected a value at line 1 column 0$"):
        m.spectrum(0, "")


@pytest.mark.parametrize("text, message", [
    ('{"energy_column":0,"signal":{"kind":"direct","column":1},"extra":1}',
     "unknown field `extra`, expected one of `energy_column`, `energy`, `signal` at line 1 column 64"),
    ('{"energy_column":0,\n "signal":{"kind":"ratio","incident":1}}', "missing field `detectors` at line 2 column 39"),
    ('{"energy_column":3.0}', "data did not match any variant of untagged enum ColumnSelector at line 1 column 20"),
    ('{"energy_column":0,"signal":["transmission",1]}',
     "invalid length 1, expected struct variant SignalSelection::Transmission with 2 elements at line 1 column 46"),
])
def test_selection_errors_carry_their_position(text, message):
    m = measurement(["energy", "i0", "it"], [row[:3] for row in ROWS])
    with pytest.raises(ValueError) as caught:
        m.arrays(0, text)
    assert str(caught.value) == message


def test_arguments_by_keyword_and_defaults():
    m = measurement(["energy", "i0", "it"], [row[:3] for row in ROWS])
    by_keyword, _ = m.arrays(mapping_json=None, scan=0)
    np.testing.assert_array_equal(by_keyword, m.arrays()[0])
    with pytest.raises(TypeError):
        m.arrays(0, None, 1)
    with pytest.raises(TypeError):
        m.spectrum(index=0)


@pytest.mark.parametrize("args, name", [(("0",), "scan"), ((-1,), "scan"), ((2**64,), "scan"), ((None,), "scan"),
                                        ((0, 5), "mapping_json"), ((0, b"{}"), "mapping_json")])
def test_argument_conversion_errors_name_the_parameter(args, name):
    m = measurement(["energy", "i0", "it"], [row[:3] for row in ROWS])
    for method in (m.arrays, m.spectrum):
        with pytest.raises((TypeError, OverflowError)) as caught:
            method(*args)
        assert caught.value.__notes__ == [f"while processing '{name}'"]


# --- real files ------------------------------------------------------------------------------

needs_shared = pytest.mark.skipif(not SHARED_DATA_DIR.is_dir(), reason="shared test data not available")


def read_shared(path):
    return Measurement((SHARED_DATA_DIR / path).read_bytes())


@needs_shared
def test_x15b():
    m = read_shared("x15b/x15b.dat")
    with pytest.raises(ValueError, match=r"\(2 detected choices\)"):
        m.arrays()
    energy, signal = m.arrays(0, '{"energy_column":"energy","signal":{"kind":"transmission",'
                                 '"incident":"i0","transmitted":"it"}}')
    assert len(energy) == len(signal) == 321
    assert signal[0] == pytest.approx(-0.47087737329433255, rel=1e-12)


@needs_shared
def test_ssrl_binary():
    energy, signal = read_shared("ssrl_binary/ssrlb.dat").arrays()
    assert energy[0] == 19755.0 and energy[-1] == 22256.2890625
    assert signal[0] == pytest.approx(1.0965040279443663, rel=1e-12)


@needs_shared
def test_x10c():
    energy, signal = read_shared("x10c/x10c.dat").arrays()
    assert energy[0] == 8153.0
    assert signal[0] == pytest.approx(math.log(33937 / 5564), rel=1e-12)
