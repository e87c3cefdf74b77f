"""HDF5 containers through Measurement(bytes), and scans built with select_datasets."""

import json

import pytest

from conftest import DATA_DIR
from velmora import Measurement

TRAINING_SET = DATA_DIR / "bmm_2022-06-09_training_set.hdf5"


@pytest.fixture(scope="module")
def training_bytes():
    return TRAINING_SET.read_bytes()


def document(measurement):
    return json.loads(measurement.document_json())


def test_training_set_reads_one_mu_scan_per_group(training_bytes):
    doc = document(Measurement(training_bytes))
    assert doc["format"] == "hdf5"
    assert len(doc["scans"]) == 108
    assert len(doc["datasets"]) == 216
    assert {scan["metadata"]["score"] for scan in doc["scans"]} == {'VarLenString("1")', 'VarLenString("2")'}
    assert all([c["name"] for c in scan["signals"]] == ["mu"] for scan in doc["scans"])


def test_select_datasets_appends_a_scan_and_returns_its_index(training_bytes):
    measurement = Measurement(training_bytes)
    group = document(measurement)["scans"][5]["label"]
    paths = [group + "/mu", group + "/energy"]
    assert measurement.select_datasets(paths) == 108
    assert measurement.select_datasets(paths=tuple(paths)) == 109
    scans = document(measurement)["scans"]
    assert len(scans) == 110
    scan = scans[108]
    assert scan["id"] == "selected_datasets"
    assert scan["label"] == "Selected HDF5 datasets"
    assert [c["name"] for c in scan["columns"]] == ["mu", "energy"]
    assert scan["metadata"] == {"dataset_paths": "\n".join(paths)}
    assert scan["columns"][0]["values"] == scans[5]["columns"][1]["values"]


@pytest.mark.parametrize(
    ("paths", "message"),
    [
        ([], "Select at least two dataset paths"),
        (["/missing", "/other"], "Unknown dataset: /missing"),
    ],
)
def test_failed_selection_raises_value_error_and_changes_nothing(training_bytes, paths, message):
    measurement = Measurement(training_bytes)
    before = measurement.document_json()
    with pytest.raises(ValueError) as caught:
        measurement.select_datasets(paths)
    assert str(caught.value) == message
    assert measurement.document_json() == before


@pytest.mark.parametrize("paths", ["/a/energy", b"/a", ["/a", 5], 7, None])
def test_paths_must_be_a_sequence_of_str(training_bytes, paths):
    measurement = Measurement(training_bytes)
    with pytest.raises(TypeError) as caught:
        measurement.select_datasets(paths)
    assert caught.value.__notes__ == ["while processing 'paths'"]
    assert len(document(measurement)["scans"]) == 108


def test_select_datasets_holds_an_exclusive_borrow(training_bytes):
    measurement = Measurement(training_bytes)

    class Reentrant(list):
        def __getitem__(self, index):
            measurement.document_json()
            return super().__getitem__(index)

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        measurement.select_datasets(Reentrant(["/a", "/b"]))
    assert len(document(measurement)["scans"]) == 108


def test_fe_kedge_selection_of_energy_and_intensities(shared_file):
    measurement = Measurement(shared_file("hdf5/gda_i20_FeKedge_1_104.nxs"))
    doc = document(measurement)
    assert len(doc["datasets"]) == 16
    assert [s["id"] for s in doc["scans"]][0] == "/entry1/counterTimer01[358]"
    assert [c["name"] for c in doc["scans"][0]["signals"]] == ["transmission", "reference"]
    base = "/entry1/counterTimer01/"
    assert measurement.select_datasets([base + "Energy", base + "I0", base + "It"]) == 3
    energy, signal = measurement.arrays(3)
    assert len(energy) == len(signal) == 358


@pytest.mark.parametrize(
    ("name", "datasets", "scans"),
    [
        ("gda_i20_4723.nxs", 23, 2),
        ("gda_i20_FeKedge_1_186.nxs", 39, 0),
        ("gda_i20_1_TurboXas_MultipleSpectra.nxs", 41, 11),
    ],
)
def test_beamline_containers(shared_file, name, datasets, scans):
    doc = document(Measurement(shared_file("hdf5/" + name)))
    assert (len(doc["datasets"]), len(doc["scans"])) == (datasets, scans)
    assert all(not scan["signals"] for scan in doc["scans"])


def test_corrupted_container_raises_with_the_library_text(shared_file):
    with pytest.raises(ValueError, match=r"^HDF5: "):
        Measurement(shared_file("hdf5/gda_corrupted_superblock.nxs"))


def test_larix_session_datasets_can_be_selected():
    measurement = Measurement((DATA_DIR / "larix" / "ZnSe_Feffit.larix").read_bytes())
    with pytest.raises(ValueError) as caught:
        measurement.select_datasets(["/znseznxaf/chir", "/znseznxaf/r"])
    assert str(caught.value) == "Dataset /znseznxaf/chir is complex; choose a real-valued signal explicitly"
    assert measurement.select_datasets(["/znseznxaf/k", "/znseznxaf/chi"]) == 2
    scan = document(measurement)["scans"][2]
    assert scan["label"] == "Selected datasets"
    assert [c["name"] for c in scan["columns"]] == ["k", "chi"]
