"""Measurement: reading a file's bytes into a document, and its JSON form."""

import json
import math
import struct

import pytest

from velmora import Measurement


@pytest.mark.parametrize("value", [bytearray(b"1 2\n"), memoryview(b"1 2\n"), "1 2\n", None, 5])
def test_constructor_takes_bytes_only(value):
    with pytest.raises(TypeError, match="is not an instance of 'bytes'") as caught:
        Measurement(value)
    assert caught.value.__notes__ == ["while processing 'bytes'"]


def test_constructor_argument_by_keyword_and_count():
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'bytes'"):
        Measurement()
    with pytest.raises(TypeError, match="got an unexpected keyword argument 'data'"):
        Measurement(data=b"")
    with pytest.raises(ValueError):
        Measurement(bytes=b"")


def test_empty_bytes_reach_the_text_reader():
    with pytest.raises(ValueError, match="^text: no numeric data table$"):
        Measurement(b"")


def test_exafs_text_without_data_marker_is_left_to_the_text_readers():
    assert document(b"EXAFS no marker\n1 2\n3 4\n")["format"] == "text"


def x15b(rows):
    """An X15B file: the 212-byte header opened by the integer 212, then one
    64-byte record per row of 15 floats (the record's first 4 bytes unused)."""
    header = struct.pack("<i", 212) + b"X15B test header\n"
    data = header.ljust(212, b"\0")
    for row in rows:
        data += b"\xff" * 4 + struct.pack("<15f", *row)
    return data


def ssrl(labels, rows, first_line=b"SSRL - EXAFS Data Collector 2.0", pack=None):
    """An SSRL binary file of `labels` and rows of floats."""
    cols = len(labels)
    header = bytearray(b" " * 800)
    header[:len(first_line) + 1] = first_line + b"\n"
    header[79] = 0
    header[80:120] = f"{len(rows)} {cols}".ljust(40).encode()
    data = bytes(header) + b"\0" * (8 * cols)
    data += b"".join(label.encode().ljust(20, b"\0") for label in labels) + b"\0" * 16
    for row in rows:
        data += b"".join(pack(v) if pack else struct.pack("<f", v) for v in row)
    return data


def document(data):
    return json.loads(Measurement(data).document_json())


def test_x15b_document():
    doc = document(x15b([[7000.0 + i] + [float(c) for c in range(2, 16)] for i in range(3)]))
    assert list(doc) == ["format", "scans", "datasets", "metadata", "warnings"]
    assert (doc["format"], doc["datasets"], doc["metadata"], doc["warnings"]) == ("x15b", [], {}, [])
    (scan,) = doc["scans"]
    assert list(scan) == ["id", "label", "columns", "header", "metadata", "signals", "warnings"]
    assert scan["id"] == scan["label"] == "scan_1"
    assert scan["header"].startswith("\ufffd   X15B test header\n")
    names = [c["name"] for c in scan["columns"]]
    assert names[:11] == ["energy", "column_2", "column_3", "column_4", "column_5", "column_6",
                          "i0", "column_8", "narrow", "wide", "it"]
    assert scan["columns"][0] == {"name": "energy", "units": None, "values": [7000.0, 7001.0, 7002.0]}
    assert [s["name"] for s in scan["signals"]] == ["transmission", "narrow fluorescence"]
    assert scan["signals"][1]["mapping"] == {
        "energy_column": 0, "energy": {"kind": "ev"},
        "signal": {"kind": "ratio", "detectors": [8], "incident": 6}}


def test_nonfinite_values_are_null_and_floats_read_back_exactly():
    row = [math.nan, math.inf, -math.inf, 0.1, 1e-30, 3e38, -0.0] + [1.0] * 8
    text = Measurement(x15b([row])).document_json()
    values = [c["values"][0] for c in json.loads(text)["scans"][0]["columns"][:7]]
    assert values[:3] == [None, None, None]
    assert values[3:6] == [struct.unpack("<f", struct.pack("<f", v))[0] for v in row[3:6]]
    assert math.copysign(1.0, values[6]) == -1.0
    assert '"values":[-0.0]' in text


def test_document_json_is_repeatable_and_compact():
    m = Measurement(x15b([[1.0] * 15]))
    first = m.document_json()
    assert first == m.document_json()
    assert first == json.dumps(json.loads(first), separators=(",", ":"), ensure_ascii=False)


def test_bytes_subclass_is_read():
    class Data(bytes):
        pass

    assert document(Data(x15b([])))["format"] == "x15b"


def test_ssrl_binary_infers_a_candidate_after_its_note():
    doc = document(ssrl(["ENERGY", "I0", "IT"], [[7000.0, 5.0, 2.0], [7001.0, 5.0, 0.0]]))
    assert doc["format"] == "ssrl_binary"
    (scan,) = doc["scans"]
    assert scan["warnings"] == [
        "Historical SSRL binary: decoded legacy float representation; stored detector offsets "
        "and weights have not been applied.",
        "Energy units are not declared; the named energy axis is interpreted as eV. "
        "Override the mapping if needed."]
    assert scan["signals"] == [{"name": "transmission", "mapping": {
        "energy_column": 0, "energy": {"kind": "ev"},
        "signal": {"kind": "transmission", "incident": 1, "transmitted": 2}}}]


def test_ssrl_binary_vax_samples():
    def vax(value):
        ieee = struct.pack("<f", value * 4)
        return ieee[2:] + ieee[:2]

    data = ssrl(["E", "a", "b"], [[7000.5, -1.0, 0.0]],
                first_line=b"SSRL - EXAFS Data Collector 1.1", pack=vax)
    assert [c["values"] for c in document(data)["scans"][0]["columns"]] == [[7000.5], [-1.0], [0.0]]


def test_x10c_document():
    data = (b"EXAFS  NI K-edge\nDATA START\n"
            b"8000.0 1.0E-05-2.0E-01 3 1000 5 600\n8001.0 2 3 4 1000 6 500\n")
    doc = document(data)
    assert doc["format"] == "x10c"
    (scan,) = doc["scans"]
    assert scan["header"] == "EXAFS  NI K-edge\n"
    assert [c["name"] for c in scan["columns"]] == ["energy"] + [f"column_{i}" for i in range(2, 8)]
    assert scan["columns"][2]["values"] == [-0.2, 3.0]
    assert [s["name"] for s in scan["signals"]] == ["transmission"]


@pytest.mark.parametrize("data, message", [
    (x15b([[0.0] * 15] * 3) + b"\0", "X15B: truncated 64-byte record"),
    (struct.pack("<i", 212), "X15B: truncated 212-byte header"),
    (ssrl(["a", "b", "c"], [[1.0, 2.0, 3.0]])[:-1], "SSRL binary: truncated samples"),
    (b"EXAFS\nDATA START\n\n  \n", "Inconsistent numeric table width"),
    (b"EXAFS\nDATA START\n1 2\nthree\n", "X10C: invalid fixed-width numeric record"),
    (b"EXAFS\nDATA START\n" + b"0 " * 65537 + b"\n", "Numeric table exceeds the 65536-column limit"),
], ids=["x15b-record", "x15b-header", "ssrl-samples", "x10c-blank", "x10c-text", "x10c-cap"])
def test_read_errors_raise_value_error(data, message):
    with pytest.raises(ValueError) as caught:
        Measurement(data)
    assert str(caught.value) == message


REAL_FILES = [
    # path, format, rows, columns, candidate names
    ("x15b/x15b.dat", "x15b", 321, 15, ["transmission", "narrow fluorescence"]),
    ("ssrl_binary/ssrlb.dat", "ssrl_binary", 635, 6, ["transmission"]),
    ("ssrl_binary/IN_540_001.003", "ssrl_binary", 431, 79, ["transmission"]),
    ("x10c/x10c.dat", "x10c", 547, 8, ["transmission"]),
]


@pytest.mark.parametrize("path, fmt, rows, columns, candidates", REAL_FILES,
                         ids=[p for p, *_ in REAL_FILES])
def test_real_binary_files(shared_file, path, fmt, rows, columns, candidates):
    doc = document(shared_file(path))
    assert doc["format"] == fmt
    (scan,) = doc["scans"]
    assert len(scan["columns"]) == columns
    assert {len(c["values"]) for c in scan["columns"]} == {rows}
    assert [s["name"] for s in scan["signals"]] == candidates
    energy = scan["columns"][scan["signals"][0]["mapping"]["energy_column"]]["values"]
    assert all(1000 < e < 40000 for e in energy)
