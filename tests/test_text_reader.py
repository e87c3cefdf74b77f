"""Plain-text measurement files through Measurement(bytes): format names,
column names and units, candidates, notes and read errors, on built texts and
on the real files (the shared collection, when present)."""

import gzip
import json
from pathlib import Path

import pytest

from velmora import Measurement

DATA_DIR = Path(__file__).parent / "data"
SHARED = Path(__file__).resolve().parents[2] / "shared" / "testdata"

needs_shared = pytest.mark.skipif(not SHARED.is_dir(), reason="shared test data not present")


def document(data):
    return json.loads(Measurement(data).document_json())


def read_error(data):
    with pytest.raises(ValueError) as caught:
        Measurement(data)
    return str(caught.value)


def test_column_table_document():
    text = (
        b"# Sample: Cu foil\n"
        b"# Energy = {Monochromator energy}\n"
        b"# Energy (eV)  I0  It\n"
        b"8979 100 50 # edge\n"
        b"# gap\n"
        b"8980 100 nan\n"
    )
    doc = document(text)
    assert doc["format"] == "text"
    (scan,) = doc["scans"]
    assert scan["id"] == "scan_1"
    assert [c["name"] for c in scan["columns"]] == ["Monochromator energy", "I0", "It"]
    assert [c["units"] for c in scan["columns"]] == ["eV", None, None]
    assert scan["columns"][2]["values"] == [50.0, None]
    assert scan["metadata"]["sample"] == "Cu foil"
    assert json.loads(scan["metadata"]["body_comments"]) == [[5, "# gap"]]
    assert json.loads(scan["metadata"]["row_comments"]) == [" edge", ""]
    assert scan["warnings"] == [
        "Select axis units and detector arithmetic explicitly before creating a spectrum.",
        "Nonfinite source values are retained; conversion rejects affected selected rows.",
    ]


def test_candidates_from_names_and_units():
    scan = document(b"# energy i0 it\n1 2 3\n4 5 6\n")["scans"][0]
    assert [c["name"] for c in scan["signals"]] == ["transmission"]
    assert scan["warnings"] == [
        "Energy units are not declared; the named energy axis is interpreted as eV. Override the mapping if needed."
    ]


@pytest.mark.parametrize(
    "text, message",
    [
        (b"a\n1\n", "text: no numeric data table"),
        (b"1.5 mu\n1 2\n", "text, line 1: invalid first numeric row"),
        (b"1 2\n3 4 5\n", "text, line 2: 3 columns; expected 2"),
        (b"[EX_BEGIN]\n1 2 3\n[EX_END]\n", "EX3: expected energy and absorbance columns"),
        (b'"Data"\t"Hora"\n', "Inconsistent numeric table width"),
        (b"&SRS\n", "SRS: missing &END header terminator"),
    ],
)
def test_read_errors(text, message):
    assert read_error(text) == message


def test_multi_scan_file():
    doc = document(b"#F x\n# E I0\n#S 1 first\n1 2\n#S 2 second\n3 4\n")
    assert doc["format"] == "spec"
    assert [s["id"] for s in doc["scans"]] == ["1 first", "2 second"]
    assert [c["name"] for c in doc["scans"][1]["columns"]] == ["E", "I0"]


ABORTED_SCANS = (
    b"#F aborted.spec\n#E 1700000000\n\n"
    b"#S 1 ascan  th 0 1 2 1\n#N 2\n#L th  I0\n0 10\n1 11\n2 12\n\n"
    b"#S 2 ascan  th 0 1 20 1\n#N 2\n#L th  I0\n#C aborted by user\n\n"
    b"#S 3 ascan  th 0 1 2 1\n#N 2\n#L th  I0\n0 30\n1 31\n2 32\n"
)


def test_scan_aborted_before_its_first_point_is_skipped_with_a_note():
    doc = document(ABORTED_SCANS)
    assert doc["format"] == "spec"
    assert [s["id"] for s in doc["scans"]] == ["1 ascan  th 0 1 2 1", "3 ascan  th 0 1 2 1"]
    assert [c["values"] for c in doc["scans"][1]["columns"]] == [[0, 1, 2], [30, 31, 32]]
    assert doc["warnings"] == ["Skipped scan without numeric rows at line 11: #S 2 ascan  th 0 1 20 1"]


@pytest.mark.parametrize(
    "text, message",
    [
        # Every section empty: the read fails as for any file without rows.
        (b"#F x\n#S 1 a\n#L a b\n#S 2 b\n#L a b\n", "spec: no numeric data table"),
        # An empty section does not excuse another section's fault.
        (b"#S 1 a\n#L a b\n#S 2 b\n1 2\n3\n", "spec, line 4: 1 columns; expected 2"),
    ],
)
def test_aborted_scans_do_not_hide_other_failures(text, message):
    assert read_error(text) == message


# Rows enough that the text is longer than the part read before the format
# is guessed; the marks that decide the format then stand only after them.
LONG_ROWS = b"# E I0\n" + b"7000.5 1.25\n" * 8000


@pytest.mark.parametrize(
    "tail, expected",
    [
        (b"# Sample I1 = col 2\n", ("text", 1, "Conflicting channel metadata requires explicit signal selection.")),
        (b"#S 7 late heading\n", ("spec", 1, "7 late heading")),
        (b"#S 7 late\n8 9\n#S 8 later\n10 11\n", ("spec", 2, "7 late")),
        (b"END\n%d\n", ("fio", 1, None)),
        (b"7000 1 # exafsscan exafs_region\n", "APS 12BM: missing numbered Energy heading"),
        (b"NPTS DELEND:\n", "lytle, line 8002: invalid numeric row"),
        (b"#Energy,Ch0(SC)\n", "Ritsumeikan: missing spacer"),
    ],
)
def test_marks_after_the_head_decide_as_anywhere(tail, expected):
    data = LONG_ROWS + tail
    if isinstance(expected, str):
        assert read_error(data) == expected
        return
    format_name, scans, seen = expected
    doc = document(data)
    assert (doc["format"], len(doc["scans"])) == (format_name, scans)
    if seen is not None:
        scan = doc["scans"][0]
        assert seen in scan["warnings"] or scan["id"] == seen


@pytest.mark.parametrize(
    "name, message",
    [
        ("bad_00.xdi", None),
        ("bad_01.xdi", None),
        ("bad_13.xdi", "xdi, line 31: 3 columns; expected 4"),
        ("bad_14.xdi", "xdi, line 36: 6 columns; expected 4"),
        ("bad_16.xdi", "xdi, line 30: invalid numeric row"),
        ("bad_17.xdi", "xdi, line 29: invalid first numeric row"),
    ],
)
def test_malformed_xdi(name, message):
    data = (DATA_DIR / "xdi_malformed" / name).read_bytes()
    if message is None:
        assert document(data)["scans"][0]["columns"]
    else:
        assert read_error(data) == message


# Files that read once this reader is complete; their profile rules may still
# add to the document later.
FINAL_FOLDERS = ["xdi", "text", "spec", "fdmnes"]
NOT_FINAL = {
    "xdi/malformed/bad_08.xdi",
    "xdi/malformed/bad_09.xdi",
    "xdi/malformed/bad_10.xdi",
    "text/NSLS_XDAC_2011.dat",
    "text/x23a2med.dat",
    "text/re4chan.000",
    "spec/cmc_APS9BM_2006.dat",
    "fdmnes/FDMNES_2022_Mo2C_out.dat",
    "fdmnes/FDMNES_2022_Mo2C_out_conv.dat",
}
EXPECTED_FAILURES = {
    "text/notdata.0": "text: no numeric data table",
    "xdi/malformed/bad_13.xdi": "xdi, line 31: 3 columns; expected 4",
    "xdi/malformed/bad_14.xdi": "xdi, line 36: 6 columns; expected 4",
    "xdi/malformed/bad_16.xdi": "xdi, line 30: invalid numeric row",
    "xdi/malformed/bad_17.xdi": "xdi, line 29: invalid first numeric row",
}


def final_files():
    if not SHARED.is_dir():
        return []
    files = []
    for folder in FINAL_FOLDERS:
        for path in sorted((SHARED / folder).rglob("*")):
            name = path.relative_to(SHARED).as_posix()
            if path.is_file() and name not in NOT_FINAL:
                files.append(name)
    return files


@needs_shared
def test_final_file_count():
    assert len(final_files()) == 111


@needs_shared
@pytest.mark.parametrize("name", final_files())
def test_real_file(name):
    data = (SHARED / name).read_bytes()
    if name in EXPECTED_FAILURES:
        assert read_error(data) == EXPECTED_FAILURES[name]
    else:
        doc = document(data)
        assert doc["scans"] and all(scan["columns"] for scan in doc["scans"])


@needs_shared
@pytest.mark.parametrize("name", sorted(p.name for p in (SHARED / "xdi" / "malformed").glob("*")) if SHARED.is_dir() else [])
def test_malformed_xdi_never_crash(name):
    try:
        document((SHARED / "xdi" / "malformed" / name).read_bytes())
    except ValueError:
        pass


@needs_shared
def test_real_file_contents():
    scan = document((SHARED / "text/APS10BM_2019.dat").read_bytes())["scans"][0]
    assert [c["name"] for c in scan["signals"]] == ["transmission", "fluorescence", "reference"]

    scan = document((SHARED / "text/zbroken.dat").read_bytes())["scans"][0]
    assert [c["name"] for c in scan["signals"]] == ["transmission"]

    scan = document((SHARED / "text/NSLS8ID_ISS_2019.dat").read_bytes())["scans"][0]
    energy = scan["columns"][0]["values"]
    assert len(energy) == 647 and energy[0] == 11686.05926
    assert [c["name"] for c in scan["columns"]][1:4] == ["i0", "ir", "it"]

    doc = document((SHARED / "spec/snbl_ESRF_2013.dat").read_bytes())
    assert len(doc["scans"]) == 2

    doc = document((SHARED / "text/PdZnO02_mt.CSV.gz").read_bytes())
    assert doc["format"] == "text"
    plain = document(gzip.decompress((SHARED / "text/PdZnO02_mt.CSV.gz").read_bytes()))
    assert plain["scans"] == doc["scans"]


@needs_shared
def test_real_file_arrays():
    def read(name):
        return Measurement((SHARED / name).read_bytes())

    with pytest.raises(ValueError) as caught:
        read("text/zbroken.dat").arrays()
    assert str(caught.value) == "Scan 'scan_1', row 7: transmission requires nonzero intensities with the same sign"

    with pytest.raises(ValueError, match=r"\(3 detected choices\)$"):
        read("text/APS10BM_2019.dat").arrays()

    mapping = {"energy_column": 0, "energy": {"kind": "ev"},
               "signal": {"kind": "transmission", "incident": "i0", "transmitted": "it"}}
    energy, signal = read("text/NSLS8ID_ISS_2019.dat").arrays(0, json.dumps(mapping))
    assert len(energy) == len(signal) == 647
    assert energy[0] == 11686.05926

    spec = read("spec/snbl_ESRF_2013.dat")
    for scan in (0, 1):
        with pytest.raises(ValueError, match=r"\(0 detected choices\)$"):
            spec.arrays(scan)
    with pytest.raises(IndexError):
        spec.arrays(2)
