"""Beamline profiles and text dialects through Measurement(bytes): every
plain-text file of the shared collection reads or fails as expected, with
the format names and candidates its profile gives."""

import json
from pathlib import Path

import pytest

from velmora import Measurement

SHARED = Path(__file__).resolve().parents[2] / "shared" / "testdata"
needs_shared = pytest.mark.skipif(not SHARED.is_dir(), reason="shared test data not present")

PLAIN_TEXT_FOLDERS = ["9809", "aps_12bm", "b18", "cls_acquisition", "fdmnes", "lnls", "lytle", "spec", "srs",
                      "ssrl_ascii", "ssrl_micro", "text", "xdi"]
EXPECTED_FAILURES = {
    "text/notdata.0": "text: no numeric data table",
    "xdi/malformed/bad_13.xdi": "xdi, line 31: 3 columns; expected 4",
    "xdi/malformed/bad_14.xdi": "xdi, line 36: 6 columns; expected 4",
    "xdi/malformed/bad_16.xdi": "xdi, line 30: invalid numeric row",
    "xdi/malformed/bad_17.xdi": "xdi, line 29: invalid first numeric row",
}


def plain_text_files():
    if not SHARED.is_dir():
        return []
    return sorted(path.relative_to(SHARED).as_posix()
                  for folder in PLAIN_TEXT_FOLDERS for path in (SHARED / folder).rglob("*") if path.is_file())


def document(name):
    return json.loads(Measurement((SHARED / name).read_bytes()).document_json())


@needs_shared
def test_plain_text_file_count():
    assert len(plain_text_files()) == 137


@needs_shared
@pytest.mark.parametrize("name", plain_text_files())
def test_every_plain_text_file_reads_or_fails_as_expected(name):
    data = (SHARED / name).read_bytes()
    if name in EXPECTED_FAILURES:
        with pytest.raises(ValueError) as caught:
            Measurement(data)
        assert str(caught.value) == EXPECTED_FAILURES[name]
    else:
        doc = json.loads(Measurement(data).document_json())
        assert doc["scans"] and all(scan["columns"] for scan in doc["scans"])


@needs_shared
@pytest.mark.parametrize(
    "name, format, candidates",
    [
        ("lnls/lnls.dat", "lnls", []),
        ("srs/srsc.dat", "srs", []),
        ("fdmnes/FDMNES_2022_Mo2C_out.dat", "fdmnes", ["<xanes>"]),
        ("9809/pfbl12c.dat", "9809", ["it_4"]),
        ("9809/PF9A_2022.dat", "9809", ["fluorescence_4"]),
        ("lytle/lytle.dat", "lytle", ["transmission"]),
        ("cls_acquisition/ORP5.000", "cls_acquisition", []),
        ("aps_12bm/APS12BM_2019.dat", "aps_12bm", ["mu01"]),
        ("ssrl_ascii/ssrla_crlf.dat", "ssrl_ascii", ["transmission"]),
        ("b18/Mo_K_B18_2015_full.dat", "b18", []),
        ("text/I20_Cu_K_2013.dat", "text", None),
        ("text/re4chan.000", "text", [f"sample {n} transmission" for n in range(1, 5)]),
        ("xdi/malformed/bad_09.xdi", "xdi", []),
    ],
)
def test_formats_and_candidates(name, format, candidates):
    doc = document(name)
    assert doc["format"] == format
    if candidates is not None:
        assert [c["name"] for c in doc["scans"][0]["signals"]] == candidates


@needs_shared
def test_calibrated_mappings():
    mapping = document("9809/pfbl12c.dat")["scans"][0]["signals"][0]["mapping"]
    assert mapping["energy_column"] == 1
    assert mapping["energy"] == {"kind": "bragg", "d_spacing": 3.13551, "degrees_per_unit": 1.0}
    scan = document("9809/pfbl12c.dat")["scans"][0]
    assert json.loads(scan["metadata"]["9809_modes"]) == [0.0, 0.0, 1.0, 2.0]

    mapping = document("lytle/lytle.dat")["scans"][0]["signals"][0]["mapping"]
    assert mapping["energy"] == {"kind": "bragg", "d_spacing": 1.92017, "degrees_per_unit": 0.00025}

    scan = document("fdmnes/FDMNES_2022_Mo2C_out_conv.dat")["scans"][0]
    assert scan["signals"][0]["mapping"]["energy"] == {"kind": "offset_ev", "offset_ev": 20000.0}
    assert scan["metadata"]["fdmnes.e_edge_ev"] == "20000"


@needs_shared
@pytest.mark.parametrize(
    "first, second",
    [
        ("ssrl_ascii/ssrla_crlf.dat", "ssrl_ascii/SSRL1_2006_lf.dat"),
        ("ssrl_micro/ssrlmicro_crlf.dat", "ssrl_micro/SSRLmicro_2008_lf.dat"),
        ("text/x23a2med.dat", "text/NSLS_XDAC_2011.dat"),
    ],
)
def test_copies_give_identical_documents(first, second):
    assert document(first) == document(second)


def test_srs_record_growth_is_capped():
    text = b" &SRS\n &END\n1 2 3 4 5 6\n" + b"1 2 3 4\n" * 1_000_000
    with pytest.raises(ValueError, match="^Numeric table exceeds the 65536-column limit$"):
        Measurement(text)


def test_dialects_on_built_texts():
    doc = json.loads(Measurement(b'"Data"\t"Hora"\t"Energia"\t"I0"\n01/02/2020 10:00:00 7000.5 123\n').document_json())
    assert doc["format"] == "lnls"
    scan = doc["scans"][0]
    assert [(c["name"], c["units"]) for c in scan["columns"]] == [("energy", "eV"), ("I0", None)]
    assert scan["metadata"]["row_date_time"] == "01/02/2020 10:00:00"

    doc = json.loads(Measurement(b"#Energy,Ch0(SC),,Real eV\n1,2,,3\n").document_json())
    assert doc["format"] == "ritsumeikan"
    assert doc["scans"][0]["columns"][2] == {"name": "empty_spacer", "units": None, "values": [None]}


@needs_shared
@pytest.mark.parametrize(
    "name, first_energy",
    [
        ("9809/pfbl12c.dat", 12049.08320257476),
        ("lytle/lytle.dat", 8878.761532284523),
        ("fdmnes/FDMNES_2022_Mo2C_out.dat", 20000.0 - 25.0),
    ],
)
def test_calibrated_energies_through_arrays(name, first_energy):
    energy, _ = Measurement((SHARED / name).read_bytes()).arrays()
    assert energy[0] == pytest.approx(first_energy, rel=1e-15)
