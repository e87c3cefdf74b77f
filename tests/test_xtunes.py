"""XTUNES records and projects read through velmora.Measurement."""

import json

import pytest

import velmora

pytestmark = pytest.mark.skipif(not hasattr(velmora, "Measurement"), reason="Measurement class not built")

ARCHIVE_NOTE = (
    "Saved XTUNES settings and tables are archived separately. They do not initialize velmora processing or "
    "require the original Windows paths."
)
NO_POINTS_NOTE = (
    "This record has no absorption points. Saved chi or Fourier tables remain available as archived datasets."
)
ABSORPTION = "Energy in eV; stored absorption. BG also archives background and baseline."
CHI = "Wave number in inverse angstroms; saved unweighted chi(k)."
ORIGIN = "Saved XTUNES output; no velmora processing performed."

RECORD = (
    "DataFileName=C:\\data\\cu.dat\n"
    "#Fourier\n"
    "kmin=2.0\n"
    "kmax=12.0\n"
    "BG Plot\t{count}\n"
    "E Mu Bg\n"
    "{rows}"
    "Xi Plot\t1\n"
    "k chi\n"
    "2.0 0.01\n"
)
ROWS = "8979.0 0.10 0.05\n8980.0 0.12 0.06\n"


def document(text):
    return json.loads(velmora.Measurement(text.encode()).document_json())


def error(text):
    with pytest.raises(ValueError) as failure:
        velmora.Measurement(text.encode())
    return str(failure.value)


def test_single_record():
    doc = document(RECORD.format(count=2, rows=ROWS))
    assert doc["format"] == "xtunes"
    assert doc["warnings"] == [] and doc["metadata"] == {}
    [scan] = doc["scans"]
    assert scan["id"] == "record_1" and scan["label"] == "cu.dat"
    assert scan["columns"] == [
        {"name": "energy", "units": "eV", "values": [8979.0, 8980.0]},
        {"name": "mu", "units": None, "values": [0.10, 0.12]},
        {"name": "Bg", "units": None, "values": [0.05, 0.06]},
    ]
    assert scan["signals"] == [
        {
            "name": "Stored absorption",
            "mapping": {"energy_column": 0, "energy": {"kind": "ev"}, "signal": {"kind": "direct", "column": 1}},
        }
    ]
    assert scan["warnings"] == [ARCHIVE_NOTE]
    assert scan["metadata"]["source_path"] == "C:\\data\\cu.dat"
    assert json.loads(scan["metadata"]["ordered_parameters"]) == [
        ["#Fourier", "kmin", "2.0"],
        ["#Fourier", "kmax", "12.0"],
    ]
    assert scan["metadata"]["ordered_parameters"] == '[["#Fourier","kmin","2.0"],["#Fourier","kmax","12.0"]]'
    bg, xi = doc["datasets"]
    assert bg == {
        "path": "/record_1/BG Plot",
        "shape": [2, 3],
        "values": [8979.0, 0.10, 0.05, 8980.0, 0.12, 0.06],
        "imaginary": None,
        "attributes": {"columns": "E\tMu\tBg", "origin": ORIGIN, "quantity": ABSORPTION},
    }
    assert (xi["path"], xi["shape"], xi["attributes"]["quantity"]) == ("/record_1/Xi Plot", [1, 2], CHI)


def test_empty_absorption_table_gives_both_notes_and_no_candidate():
    [scan] = document(RECORD.format(count=0, rows=""))["scans"]
    assert [c["name"] for c in scan["columns"]] == ["energy", "mu", "Bg"]
    assert all(c["values"] == [] for c in scan["columns"])
    assert scan["signals"] == []
    assert scan["warnings"] == [ARCHIVE_NOTE, NO_POINTS_NOTE]


def test_leading_blanks_before_the_data_file_name():
    [scan] = document("  " + RECORD.format(count=2, rows=ROWS))["scans"]
    assert scan["label"] == "cu.dat"


def test_project_of_two_records():
    text = (
        "\n\n"
        "#XTSP FilePath=C:\\proj\\a.xtp\n"
        "DataFileName=C:\\data\\a.dat\n"
        "XANES Plot\t1\nE norm\n8979.0 0.5\n"
        "#XTSP FilePath=C:\\proj\\b.xtp\n"
        "DataFileName=C:\\data\\b.dat\n"
        "BG Plot\t1\nE Mu\n8979.0 0.5\n"
    )
    doc = document(text)
    assert doc["format"] == "xtunes_project"
    a, b = doc["scans"]
    assert (a["label"], a["columns"], a["signals"]) == ("a.xtp", [], [])
    assert a["warnings"] == [ARCHIVE_NOTE, NO_POINTS_NOTE]
    assert (b["label"], len(b["columns"]), len(b["signals"])) == ("b.xtp", 2, 1)
    assert b["warnings"] == [ARCHIVE_NOTE]
    assert a["metadata"]["record_path"] == "C:\\proj\\a.xtp"
    assert b["metadata"]["record_path"] == "C:\\proj\\b.xtp"
    assert [d["path"] for d in doc["datasets"]] == ["/record_1/XANES Plot", "/record_2/BG Plot"]


HEAD = "DataFileName=cu.dat\n"  # line 1
XI = "Xi Plot\t1\nk chi\n2.0 0.01\n"  # three lines


@pytest.mark.parametrize(
    "text, message",
    [
        ("DataFileName=x\n#XTSP FilePath=a\n" + HEAD + XI, "XTUNES project: unexpected preamble"),
        (HEAD + XI + "hello\n", "XTUNES record_1, line 5: unexpected content outside a counted table"),
        (HEAD + "DataFileName=y\n" + XI, "XTUNES record_1, line 2: duplicate DataFileName"),
        (HEAD + "CF ImportFile\t2\nFunc2\t0\nx\n", "XTUNES record_1, line 3: unexpected embedded function ordinal"),
        (HEAD + "CF ImportFile\t2\nFunc1\t0\nx\nFT Plot\t0\nr\n", "XTUNES record_1, line 5: missing embedded function"),
        (HEAD + "CF ImportFile\t2\nFunc1\t0\nx\nkmin=2\n", "XTUNES record_1, line 5: missing counted function record"),
        (HEAD + "CF ImportFile\t2\nFunc1\t0\nx\n", "XTUNES record_1, line 5: truncated embedded function list"),
        (HEAD + XI + XI, "XTUNES record_1, line 5: duplicate counted table"),
        (HEAD + "#Fourier\nkmin=2\n", "XTUNES record_1, line 1: no counted tables"),
        (HEAD + "Xi Plot\t18446744073709551615\nk chi\n2.0 0.01\n", "XTUNES record_1, line 2: truncated counted table"),
        (HEAD + "Xi Plot\t18446744073709551616\nk chi\n", "XTUNES record_1, line 2: missing or invalid table count"),
        (HEAD + "Xi Plot\t2\nk chi\n2.0 0.01\n2.1 0.02 7\n", "XTUNES record_1, line 5: table width differs from headings"),
        (HEAD + "BG Plot\t1\nE X\n8979 0.1\n", "XTUNES record_1, line 3: expected E and Mu absorption headings"),
    ],
    ids=["preamble", "hello", "second data file", "func2 first", "plot between functions",
         "parameter between functions", "ends after func1", "two xi plots", "only parameters", "count 2^64-1",
         "count 2^64", "wrong width", "e x headings"],
)
def test_failures(text, message):
    assert error(text) == message


def test_millions_of_tiny_tables_stop_at_the_bookkeeping_limit():
    # Each one-row function table is a few bytes of text but a whole dataset
    # record in memory; the file's charge for those records is capped.
    count = 1_500_000
    body = "".join(f"Func{i}\t0\nx\n" for i in range(1, count + 1))
    text = HEAD + f"CF ImportFile\t{count}\n" + body
    with pytest.raises(ValueError, match=r"^XTUNES record_1, line \d+: archived tables exceed the 256 MiB bookkeeping limit$"):
        velmora.Measurement(text.encode())
