"""HDF5 containers are read by a separate, confined reader process: a damaged
file costs a ValueError, never the interpreter; the extension never loads
libhdf5; datasets the reader cannot or may not decode are skipped with a note."""

import gzip
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

from conftest import DATA_DIR, SHARED_DATA_DIR
from open_descriptors import open_descriptors
from reader_processes import readers_left
from velmora import Measurement

h5py = pytest.importorskip("h5py")

DAMAGED_DIR = SHARED_DATA_DIR.parent / "hdf5-damaged"
CORPUS_DIR = SHARED_DATA_DIR / "hdf5"


def container(build):
    buffer = io.BytesIO()
    with h5py.File(buffer, "w") as f:
        build(f)
    return buffer.getvalue()


def assert_no_reader_left():
    assert readers_left() == []


def test_damaged_containers_fail_cleanly_and_leave_the_process_reading():
    if not DAMAGED_DIR.is_dir() or not CORPUS_DIR.is_dir():
        pytest.skip("shared test data not available")
    corpus = sorted(CORPUS_DIR.iterdir())
    before = {path.name: read_or_error(path.read_bytes()) for path in corpus}
    descriptors = open_descriptors()
    outcomes = {}
    for path in sorted(DAMAGED_DIR.glob("*.gz")):
        outcomes[path.name] = read_or_error(gzip.decompress(path.read_bytes()))
    assert len(outcomes) >= 12
    for name, outcome in outcomes.items():
        assert outcome[0] in ("document", "ValueError"), (name, outcome)
        if outcome[0] == "ValueError":
            assert outcome[1].startswith("HDF5"), (name, outcome)
    assert {path.name: read_or_error(path.read_bytes()) for path in corpus} == before
    assert sum(outcome[0] == "document" for outcome in before.values()) == 5
    assert open_descriptors() == descriptors
    assert_no_reader_left()


def read_or_error(data):
    try:
        return ("document", Measurement(data).document_json())
    except ValueError as error:
        return ("ValueError", str(error))


def test_a_dataset_the_reader_cannot_or_may_not_decode_is_skipped_with_a_note():
    size = 2**25 + 1

    def build(f):
        f["scan/energy"] = np.linspace(7000.0, 7100.0, 50)
        f["scan/i0"] = np.full(50, 1000.0)
        f["scan/it"] = np.linspace(500.0, 400.0, 50)
        f.create_dataset("scan/lzf", data=np.arange(50.0), compression="lzf")
        # Never written: the file stays small whatever the extent.
        f.create_dataset("scan/image_stack", shape=(size,), dtype="f8", chunks=(2**16,))

    doc = json.loads(Measurement(container(build)).document_json())
    assert [d["path"] for d in doc["datasets"]] == ["/scan/energy", "/scan/i0", "/scan/it"]
    assert [s["id"] for s in doc["scans"]] == ["/scan[50]"]
    assert [c["name"] for c in doc["scans"][0]["columns"]] == ["energy", "i0", "it"]
    assert doc["warnings"] == [
        f"HDF5 /scan/image_stack: dataset skipped; its {size} values exceed the 33554332 left of the "
        "33554432-value decoded-data budget.",
        "HDF5 /scan/lzf: dataset skipped; its filter 32000 (lzf) is not available.",
    ]


def test_a_file_of_nothing_readable_still_fails():
    data = container(lambda f: f.create_dataset("lzf", data=np.arange(50.0), compression="lzf"))
    with pytest.raises(ValueError, match=r"^HDF5 /lzf: filter 32000 \(lzf\) is not available$"):
        Measurement(data)


def test_hard_links_to_one_dataset_each_keep_its_values():
    def build(f):
        f["a/energy"] = np.array([1.0, -0.0, np.nan, 4.0])
        f["a/mu"] = np.array([5.0, 6.0, 7.0, 8.0])
        f["b/energy"] = f["a/energy"]
        f["b/mu"] = f["a/mu"]

    doc = json.loads(Measurement(container(build)).document_json())
    assert [d["path"] for d in doc["datasets"]] == ["/a/energy", "/a/mu", "/b/energy", "/b/mu"]
    assert [s["id"] for s in doc["scans"]] == ["/a[4]", "/b[4]"]
    datasets = {d["path"]: d for d in doc["datasets"]}
    assert datasets["/a/energy"]["values"] == datasets["/b/energy"]["values"]
    assert datasets["/a/mu"]["values"] == datasets["/b/mu"]["values"] == [5.0, 6.0, 7.0, 8.0]
    assert doc["scans"][0]["columns"] == doc["scans"][1]["columns"]


def test_the_extension_never_loads_libhdf5():
    script = (
        "import sys, velmora\n"
        "def mapped():\n"
        "    return [line for line in open('/proc/self/maps') if 'hdf5' in line.lower()]\n"
        "assert mapped() == [], mapped()\n"
        f"velmora.Measurement(open({str(DATA_DIR / 'bmm_2022-06-09_training_set.hdf5')!r}, 'rb').read())\n"
        "assert mapped() == [], mapped()\n"
        "print('clean')\n"
    )
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "clean\n"


def sentinel_container(target):
    def build(f):
        f["energy"] = np.arange(4.0)
        f["mu"] = np.arange(4.0) + 1
        f["outside_link"] = h5py.ExternalLink(str(target), "/data")
        f["g/soft_to_outside"] = h5py.SoftLink("/outside_link")
        f.create_dataset("outside_storage", shape=(4,), dtype="f8", external=[(str(target), 0, 32)])
        layout = h5py.VirtualLayout(shape=(4,), dtype="f8")
        layout[:] = h5py.VirtualSource(str(target), "/data", shape=(4,))
        f.create_virtual_dataset("outside_virtual", layout)

    return container(build)


@pytest.mark.skipif(shutil.which("strace") is None, reason="strace not installed")
def test_the_reader_opens_no_path_and_no_socket_once_it_has_the_image(tmp_path):
    source = tmp_path / "sentinel_container.h5"
    source.write_bytes(sentinel_container(tmp_path / "sentinel.h5"))
    script = f"import velmora; velmora.Measurement(open({str(source)!r}, 'rb').read())"
    log = tmp_path / "strace.log"
    run = subprocess.run(["strace", "-f", "-o", str(log), sys.executable, "-c", script], capture_output=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    lines = [line.split(None, 1) for line in log.read_text().splitlines()]
    lines = [(pid, call) for pid, call in (line for line in lines if len(line) == 2)]
    interpreter = lines[0][0]
    launcher = {pid for pid, call in lines if call.startswith("execve(") and "velmora-hdf5-reader" in call}
    assert len(launcher) == 1
    launcher_calls = [call for pid, call in lines if pid in launcher]
    forbidden = {"open", "openat", "openat2", "creat", "socket", "connect", "execve", "execveat"}
    # The launcher never looks at an image: nothing is opened once requests come.
    served = [call.split("(")[0] for call in launcher_calls[next(
        i for i, call in enumerate(launcher_calls) if call.startswith("recvmsg(")):]]
    assert not forbidden & set(served), served
    # Every other process is a reader the launcher forked: the one that was
    # handed a request, and spares that were given none. The request carries
    # the reply pipe (and the image, when it does not fit the inbox the
    # reader mapped before its filter) on the reader's socket.
    forked = {pid for pid, _ in lines} - launcher - {interpreter}
    calls = {pid: [call for p, call in lines if p == pid] for pid in forked}
    request = re.compile(r"(recvmsg\(0, |<\.\.\. recvmsg resumed>).*SCM_RIGHTS")
    handed = {pid: next((i for i, call in enumerate(made) if request.match(call)), None)
              for pid, made in calls.items()}
    readers = [pid for pid, at in handed.items() if at is not None]
    assert len(readers) == 1, handed
    for pid, made in calls.items():
        # Each installs its filter before it receives anything (a spare
        # stopped as the interpreter ends may not get that far), and from then
        # on makes no forbidden call.
        confined = next((i for i, call in enumerate(made) if call.startswith("prctl(PR_SET_SECCOMP")), len(made))
        assert not any("recvmsg" in call for call in made[:confined]), made
        assert not forbidden & {call.split("(")[0] for call in made[confined:]}, made
    # The reader finishes its read.
    assert "+++ exited with 0 +++" in calls[readers[0]][-1]


def test_ctrl_c_while_the_reader_runs_stops_it_and_raises_keyboard_interrupt():
    hanging = DAMAGED_DIR / "hang_global_heap_object_size.h5.gz"
    if not hanging.exists():
        pytest.skip("shared test data not available")
    data = gzip.decompress(hanging.read_bytes())

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        started = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            Measurement(data)
        assert time.monotonic() - started < 5
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert_no_reader_left()


def test_a_forked_interpreter_reads_with_a_launcher_of_its_own():
    data = (DATA_DIR / "bmm_2022-06-09_training_set.hdf5").read_bytes()
    expected = Measurement(data).document_json()
    child = os.fork()
    if child == 0:
        code = 2
        try:
            code = 0 if Measurement(data).document_json() == expected else 1
        finally:
            os._exit(code)
    _, status = os.waitpid(child, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    assert Measurement(data).document_json() == expected
    assert_no_reader_left()
