"""Larix sessions read through Measurement: the ZnSe Feffit corpus session
(gzip-compressed as published, and unpacked) and small written sessions."""

import base64
import gzip
import json
from pathlib import Path

import pytest

import velmora

CORPUS = Path(__file__).parent / "data" / "larix" / "ZnSe_Feffit.larix"
PRESERVED_NOTE = ("Larix session configuration, commands and Python objects are preserved as text; "
                  "no code or external source paths are evaluated.")


def document(data):
    return json.loads(velmora.Measurement(data).document_json())


def session(*symbols):
    """Session text of (name, JSON line) symbols, as bytes."""
    lines = ["##LARIX: 1.0", f"##<Symbols: count={len(symbols)}>"]
    for name, value in symbols:
        lines += [f"<:{name}:>", value]
    return ("\n".join(lines + ["##</Symbols>"]) + "\n").encode()


def binary_array(dtype, shape, raw):
    inner = json.dumps({"_type_": "b64ndarray", "dtype": dtype, "shape": shape,
                        "value": base64.b64encode(raw).decode()})
    return json.dumps({"__class__": "b64ndarray", "__value__": inner})


@pytest.mark.parametrize("packed", [True, False], ids=["gzip", "unpacked"])
def test_corpus_session(packed):
    data = CORPUS.read_bytes()
    doc = document(data if packed else gzip.decompress(data))
    assert doc["format"] == "larix"
    assert doc["warnings"] == [PRESERVED_NOTE] + (["Source was gzip-compressed."] if packed else [])
    assert len(json.loads(doc["metadata"]["larix.symbol_order"])) == 9
    dtypes = [d["attributes"]["larix.dtype"] for d in doc["datasets"]]
    assert (len(dtypes), dtypes.count("<f8"), dtypes.count("<c16")) == (568, 528, 40)

    result, scan = doc["scans"]
    assert (result["id"], result["columns"], result["signals"]) == ("_feffit_result", [], [])
    assert result["warnings"][-1].startswith("This Larix group is not a declared energy/mu absorption pair")
    assert (scan["id"], scan["label"]) == ("znseznxaf", "znse_zn_xafs.001")
    assert len(scan["columns"]) == 17
    assert {len(c["values"]) for c in scan["columns"]} == {469}
    energy, mu = scan["columns"][:2]
    assert (energy["name"], energy["values"][0]) == ("energy", 9509.0)
    assert (mu["name"], mu["values"][0]) == ("mu", -0.495112717572233)
    (signal,) = scan["signals"]
    assert signal["name"] == "stored Larix absorption"
    assert signal["mapping"]["signal"] == {"kind": "direct", "column": 1}


@pytest.mark.parametrize("dtype, shape, raw, values, imaginary", [
    (">i2", [2], b"\x00\x01\xff\xfe", [1.0, -2.0], None),
    ("<i2", [2], b"\x00\x01\xff\xfe", [256.0, -257.0], None),
    ("|b1", [1], b"\x02", [1.0], None),
    ("<c16", [1], b"\x00" * 6 + b"\xf8\x3f" + b"\x00" * 7 + b"\xc0", [1.5], [-2.0]),
    ("<f8", [], b"\x00" * 6 + b"\xf0\x3f", [1.0], None),
    ("<f8", [0, 5], b"", [], None),
])
def test_binary_arrays(dtype, shape, raw, values, imaginary):
    doc = document(session(("s", '{"x": ' + binary_array(dtype, shape, raw) + "}")))
    (dataset,) = doc["datasets"]
    assert dataset["path"] == "/s/x"
    assert dataset["shape"] == shape
    assert dataset["values"] == values
    assert dataset["imaginary"] == imaginary
    assert dataset["attributes"] == {
        "larix.bytes_base64": base64.b64encode(raw).decode(),
        "larix.dtype": dtype,
        "larix.encoding": "b64ndarray",
        "larix.symbol": "s",
        "quantity": "Stored Larix array x",
    }


def test_legacy_nonfinite_values_and_rounded_integers():
    legacy = '{"__class__": "Array", "__dtype__": "float64", "__shape__": [3], "value": [1, NaN, -Infinity]}'
    big = '{"__class__": "Array", "__dtype__": "int64", "__shape__": [1], "value": [9007199254740993]}'
    doc = document(session(("a", legacy), ("b", big)))
    first, second = doc["datasets"]
    assert first["values"] == [1.0, None, None]  # nonfinite values are null in the document
    assert base64.b64decode(first["attributes"]["larix.bytes_base64"])[8:] == bytes.fromhex("000000000000f87f000000000000f0ff")
    assert second["values"] == [9007199254740992.0]
    assert doc["warnings"][0].startswith("Larix /b: integers outside exact f64 precision")


def test_minus_zero_is_the_integer_zero():
    # A session line with dates and negative exponents beside a bare -0:
    # the shape [-0] is an empty array and the int32 value -0 is 0.
    empty = '{"__class__": "Array", "__dtype__": "float64", "__shape__": [-0], "value": []}'
    ints = '{"__class__": "Array", "__dtype__": "int32", "__shape__": [3], "value": [-0, 0, -2]}'
    group = ('{"__class__": "Group", "date": "2015-02-05", "scale": 1e-06, '
             f'"empty": {empty}, "ints": {ints}}}')
    doc = document(session(("g", group)))
    empty_dataset, ints_dataset = doc["datasets"]
    assert (empty_dataset["shape"], empty_dataset["values"]) == ([0], [])
    assert ints_dataset["values"] == [0.0, 0.0, -2.0]
    assert base64.b64decode(ints_dataset["attributes"]["larix.bytes_base64"]) == bytes.fromhex("0000000000000000feffffff")


@pytest.mark.parametrize("data, message", [
    (b"##LARIX: 1.00\n##<Symbols: count=0>\n##</Symbols>\n", "Larix format: unsupported session version; expected 1.0"),
    (session(("s", '{"k": 1, "k": 2}')), 'Larix symbol s: invalid JSON: duplicate object key "k" at line 1 column '),
    (session(("s", '{"__class__": "Array", "__dtype__": "=f8", "__shape__": [1], "value": [1]}')),
     'Larix /s: unsupported or ambiguous array dtype "=f8"; expected explicit-endian numeric data'),
])
def test_errors(data, message):
    with pytest.raises(ValueError) as caught:
        velmora.Measurement(data)
    assert str(caught.value).startswith(message)
