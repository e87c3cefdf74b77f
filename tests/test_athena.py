"""Athena projects, text and JSON forms, read through velmora.Measurement."""

import gzip
import json
from pathlib import Path

import pytest

import velmora

pytestmark = pytest.mark.skipif(not hasattr(velmora, "Measurement"), reason="Measurement class not built")

DATA = Path(__file__).parent / "data" / "athena"

OPAQUE_NOTE = (
    "Historical project statements and non-list journals are retained as opaque metadata; "
    "no embedded expressions are executed."
)
TEXT_AXIS_NOTE = "Historical project axis requires explicit interpretation; pixel axes are not energy."
STORED = {"energy_column": 0, "energy": {"kind": "ev"}, "signal": {"kind": "direct", "column": 1}}


def document(data):
    return json.loads(velmora.Measurement(data).document_json())


def local(name):
    return document((DATA / name).read_bytes())


def columns(scan):
    return tuple(column["name"] for column in scan["columns"])


# --- projects copied into tests/data -----------------------------------------------------


def test_text_project_with_project_statements():
    doc = local("FeS2.prj")
    assert doc["format"] == "athena" and doc["warnings"] == []
    [scan] = doc["scans"]
    assert (scan["id"], scan["label"]) == ("wosk", "fes2_rt01_mar02.xmu")
    assert columns(scan) == ("x", "y")
    assert scan["columns"][0]["values"][0] == 6911.8277
    assert scan["header"].splitlines()[:2] == ["bft_dr: '0.2'", "bft_rmax: '3'"]
    extra = scan["metadata"]["athena.project_extra"].split("\n")
    assert [line[:12] for line in extra if not line.startswith(" ")] == ["%plot_featur", "@indicator ="]
    assert scan["metadata"]["athena.journal"] == "[]"
    assert scan["warnings"] == [OPAQUE_NOTE]
    assert scan["signals"] == [{"name": "stored absorption", "mapping": STORED}]


@pytest.mark.skipif(not hasattr(velmora.Measurement, "arrays"), reason="Measurement.arrays not built")
def test_stored_absorption_as_arrays():
    energy, mu = velmora.Measurement((DATA / "FeS2.prj").read_bytes()).arrays()
    assert energy[0] == 6911.8277
    assert len(energy) == len(mu)


def test_gzip_projects():
    doc = local("MnO_bv.prj")
    assert doc["warnings"] == ["Source was gzip-compressed."]
    [scan] = doc["scans"]
    assert columns(scan) == ("x", "y")
    assert scan["metadata"]["athena.signal"] == "[]"

    journal = json.loads(local("ESRF_Athena0926.prj")["scans"][0]["metadata"]["athena.journal"])
    assert any("acidités" in entry for entry in journal)


def test_json_project_matches_its_text_twin():
    from_json = local("athena3_gz.prj")["scans"]
    from_text = local("Ce.prj")["scans"]
    assert [scan["columns"] for scan in from_json] == [scan["columns"] for scan in from_text]
    assert columns(from_json[0]) == ("x", "y", "stddev")
    header = json.loads(from_json[0]["header"])
    assert list(header) == sorted(header)


# --- synthetic projects ----------------------------------------------------------------------

HEADER = "# Athena project file -- Athena version 0.8.061\n"


def test_text_project_through_the_entry_gzip_and_crlf():
    text = (
        HEADER + "$old_group = 'fe';\r\n@args = ('label','Fe foil','is_xmu','1');\r\n"
        "@x = (1, 2);\r\n@y = (3,\r\n 4);\r\n@signal = (undef);\r\n[record]\r\n1;\r\n"
    )
    for data in (text.encode(), gzip.compress(text.encode())):
        [scan] = document(data)["scans"]
        assert scan["label"] == "Fe foil"
        assert scan["columns"][1]["values"] == [3.0, 4.0]
        assert scan["metadata"]["athena.extra"] == "@signal = (undef);"
        assert scan["signals"] == [{"name": "stored absorption", "mapping": STORED}]


@pytest.mark.parametrize(
    "text, message",
    [
        ("\n" + HEADER, "Athena: not an Athena project file: missing 'Athena project file' header"),
        (HEADER + "$old_group = 'g';\n@x = (1, (2);\n", "Athena: Athena project parse error at line 3: missing ')'"),
        (HEADER + "$journal = 'notes';\n", "Athena project contains no groups"),
        ('{"_____order": "g"}', "JSON is not an Athena project: missing _____order"),
        ('{"_____order": ["g"], "g": {"x": [" 2"], "y": [1]}}', "Athena group g, x: invalid numeric value"),
    ],
)
def test_failures_are_value_errors(text, message):
    with pytest.raises(ValueError) as failure:
        velmora.Measurement(text.encode())
    assert str(failure.value) == message


def test_json_later_member_of_a_repeated_key_wins():
    text = '{"_____order": ["g"], "g": {"x": [1], "y": [2], "x": [5], "args": {"is_xmu": 1.0}}}'
    [scan] = document(text.encode())["scans"]
    assert scan["columns"][0]["values"] == [5.0]
    assert scan["signals"] == []
    assert scan["warnings"] == [
        "Historical project axis is not declared mu(E); calibration or interpretation is required."
    ]


# --- the shared projects (licences keep most of them out of the repository) ----------------------

COUNTS = {
    "text/AsScorodite.prj": 32,
    "text/FeS2.prj": 1,
    "text/Vathena.prj": 88,
    "text/bal3ybco.prj": 16,
    "text/sf6.prj": 3,
    "gzip/AsKa_standards.prj": 3,
    "gzip/Ce.prj": 1,
    "gzip/Copper.prj": 1,
    "gzip/CuHERFD_standards.prj": 39,
    "gzip/ESRF_Athena0926.prj": 2,
    "gzip/MnO_bv.prj": 1,
    "gzip/PtData.prj": 6,
    "gzip/cu.prj": 3,
    "gzip/fe_athena.prj": 3,
    "json/FeFoil_QXAFS_Compare_gz.prj": 4,
    "json/Ni_FeNiS20_RT_gz.prj": 8,
    "json/athena3_gz.prj": 1,
    "json/athena_json.prj": 17,
    "json/json_unzipped.prj": 4,
}


@pytest.mark.parametrize("name", sorted(COUNTS))
def test_every_shared_project_reads(shared_file, name):
    doc = document(shared_file("athena/" + name))
    assert doc["format"] == "athena"
    assert len(doc["scans"]) == COUNTS[name]
    for scan in doc["scans"]:
        assert columns(scan)[:2] == ("x", "y")
        assert len(scan["columns"][0]["values"]) == len(scan["columns"][1]["values"]) > 0


def test_large_text_projects(shared_file):
    scans = document(shared_file("athena/text/Vathena.prj"))["scans"]
    kinds = [columns(scan) for scan in scans]
    assert kinds.count(("x", "y", "i0", "signal")) == 81
    assert kinds.count(("x", "y", "stddev")) == 7

    scans = document(shared_file("athena/gzip/CuHERFD_standards.prj"))["scans"]
    assert {columns(scan) for scan in scans} == {("x", "y", "i0", "signal")}
    assert all(scan["warnings"] == [OPAQUE_NOTE] for scan in scans)

    scans = document(shared_file("athena/text/AsScorodite.prj"))["scans"]
    assert len({scan["id"] for scan in scans}) == 32


def test_groups_not_stored_as_absorption(shared_file):
    scans = document(shared_file("athena/text/bal3ybco.prj"))["scans"]
    unmapped = [scan for scan in scans if not scan["signals"]]
    assert sorted(scan["id"] for scan in unmapped) == ["bal3_010", "bal3_100", "bal3_200", "bal3_300"]
    assert all("is_xmu: '0'" in scan["header"].splitlines() for scan in unmapped)
    assert all(scan["warnings"] == [OPAQUE_NOTE, TEXT_AXIS_NOTE] for scan in unmapped)


def test_json_project_header_and_raw_arrays(shared_file):
    raw = json.loads(shared_file("athena/json/athena_json.prj"))
    scans = document(shared_file("athena/json/athena_json.prj"))["scans"]
    assert [scan["id"] for scan in scans] == raw["_____order"]
    for scan in scans:
        args = raw[scan["id"]]["args"]
        header = json.loads(scan["header"])
        assert header == args and list(header) == sorted(args)
        assert scan["header"].startswith('{"annotation":"","beamline":""')
    kept = [scan for scan in scans if "athena.i0" in scan["metadata"]]
    assert len(kept) == 3
    for scan in kept:
        assert json.loads(scan["metadata"]["athena.i0"]) == raw[scan["id"]]["i0"]
        assert all(isinstance(value, str) for value in json.loads(scan["metadata"]["athena.i0"]))
